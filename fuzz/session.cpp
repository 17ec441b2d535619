// Gesture controls and the motion recorder driven by scripted frames, with recorder edits interleaved.
// Input: a 16-bit length, that many bytes of recorder operations (one taken per frame), then a frame script.
// Nothing fails but with a std::exception from a recorder operation; traces always have equal lengths,
// ascending landmarks and points inside the grid bounds; a conversion gives steps that fit its recording,
// and the converted input is one a configuration accepts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "support/target.hpp"
#include "config/motion_validation.hpp"
#include "hands/fingers.hpp"
#include "session/controls.hpp"
#include "session/recorder.hpp"
#include "support/check.hpp"
#include "support/frame_script.hpp"
#include "support/observations.hpp"
#include "support/sample_configuration.hpp"

namespace {

using namespace orv;

bool in_bounds(float v) { return std::isfinite(v) && v >= -9.0f && v < 18.0f; }

// Checks every point, or with `last_only` only each trace's newest one (after a frame added a sample and
// nothing else changed, the older ones were checked before).
void check_recorder(const Recorder& recorder, bool last_only = false) {
    ORV_FUZZ_CHECK(recorder.traces.size() <= recorder_max_landmarks);
    for (std::size_t t = 0; t < recorder.traces.size(); ++t) {
        const RecordedTrace& trace = recorder.traces[t];
        ORV_FUZZ_CHECK(trace.points.size() == recorder.traces[0].points.size());
        ORV_FUZZ_CHECK(trace.points.size() <= recorder_max_samples);
        ORV_FUZZ_CHECK(t == 0 || recorder.traces[t - 1].landmark < trace.landmark);
        if (last_only) {
            if (!trace.points.empty()) {
                ORV_FUZZ_CHECK(in_bounds(trace.points.back().first) && in_bounds(trace.points.back().second));
            }
            continue;
        }
        for (const auto& [x, y] : trace.points) ORV_FUZZ_CHECK(in_bounds(x) && in_bounds(y));
    }
}

void check_conversion(const Recorder& recorder) {
    Motion motion;
    motion.id = "recorded";
    motion.fingers = {{HandSide::left, Finger::index, FingerPose::extended, 100, 150}};
    try {
        motion = recorder.convert(motion);
    } catch (const std::exception&) {
        return;
    }
    ORV_FUZZ_CHECK(motion.recordings == recorder.traces);
    ORV_FUZZ_CHECK(!motion.steps.empty() && motion.steps.size() <= recorder_max_steps);
    ORV_FUZZ_CHECK(motion.constraints.empty() && motion.fingers.size() == 1);
    for (const Step& step : motion.steps) ORV_FUZZ_CHECK(step.constraints.size() == recorder.traces.size());
    Configuration configuration;
    configuration.inputs.push_back(std::move(motion));
    validate(configuration);
}

class SessionSink final : public fuzz::ScriptSink {
public:
    SessionSink(fuzz::ByteReader& edits, const Configuration& configuration)
        : edits_(edits), controls_(configuration) {}

    void tick(const scene::Scene& scene, std::int64_t /*now*/) override {
        grid_ = scene.grid();
        run(scene.hands_frame(), scene.frame());
    }
    void precalibration_tick(std::size_t index, const scene::Scene& scene, std::int64_t /*now*/) override {
        struct Seen {
            Grid grid;
            hands::Frame hands;
            Frame frame;
        };
        static std::vector<Seen> seen;
        if (index == seen.size()) seen.push_back({scene.grid(), scene.hands_frame(), scene.frame()});
        grid_ = seen[index].grid;
        run(seen[index].hands, seen[index].frame);
    }
    void raw_frame(const Frame& frame, std::int64_t /*now*/) override {
        hands::Frame none;
        none.timestamp_ms = frame.timestamp_ms;
        none.sequence = frame.sequence;
        run(none, frame);
    }
    void raw_packet(const orv_packet& packet) override {
        Frame frame;
        hands::Frame hands;
        frames_from_packet(packet, frame, hands);
        run(hands, frame);
    }
    void restart() override { grid_.valid = false; }
    void recalibrate() override { grid_ = Grid{}; }

    void finish() const {
        check_recorder(recorder_);
        check_conversion(recorder_);
    }

private:
    void run(const hands::Frame& hands, Frame frame) {
        const hands::HandObservations seen = hands::hand_observations(hands, frame);
        fuzz::check_observations(seen, hands, frame);
        frame.fingers = seen.fingers;
        frame.contacts = seen.contacts;
        const std::uint32_t fired = controls_.update(frame, static_cast<std::uint32_t>(frame.sequence & 3u));
        ORV_FUZZ_CHECK(fired <= (restart_fired | recalibrate_fired | record_toggle_fired));
        if ((fired & record_toggle_fired) != 0) check_conversion(recorder_);
        const bool edited = edit();
        recorder_.sample(frame, grid_);
        check_recorder(recorder_, !edited);
    }

    // Applies the next recorder operation, if any; true when one was taken.
    bool edit() {
        if (edits_.empty()) return false;
        try {
            switch (edits_.byte() % 6) {
                case 0: {
                    std::vector<std::int32_t> landmarks(edits_.byte() % 40);
                    for (std::int32_t& l : landmarks) l = edits_.take<std::int8_t>();
                    recorder_.begin(std::move(landmarks));
                    break;
                }
                case 1: {
                    const std::size_t first = edits_.take<std::uint16_t>();
                    recorder_.trim(first, edits_.take<std::uint16_t>());
                    break;
                }
                case 2: {
                    const std::size_t trace = edits_.byte();
                    const std::size_t index = edits_.take<std::uint16_t>();
                    const float x = edits_.real();
                    recorder_.edit_point(trace, index, {x, edits_.real()});
                    break;
                }
                case 3: recorder_.remove_sample(edits_.take<std::uint16_t>()); break;
                case 4: check_conversion(recorder_); break;
                default: break;  // keep sampling
            }
        } catch (const std::exception&) {
        }
        return true;
    }

    fuzz::ByteReader& edits_;
    GestureControls controls_;
    Recorder recorder_;
    Grid grid_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Configuration configuration = fuzz::sample_configuration();
    fuzz::ByteReader head(data, size);
    const std::size_t length = head.take<std::uint16_t>();
    const std::size_t edits_size = size < 2 ? 0 : (size - 2 < length ? size - 2 : length);
    fuzz::ByteReader edits(data + (size < 2 ? size : 2), edits_size);
    const std::size_t script_offset = (size < 2 ? size : 2) + edits_size;
    fuzz::ByteReader script(data + script_offset, size - script_offset);
    SessionSink sink(edits, configuration);
    // Gesture controls are held and released over seconds: twice the frame targets' frames.
    fuzz::run_script(script, sink, 2 * fuzz::script_frame_limit);
    sink.finish();
    return 0;
}
