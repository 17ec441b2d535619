// Engine::update on the sample configuration, or one of its inputs alone (chosen by the script header), with
// scripted and raw frames: never throws, and every event names a configured input once, in input order, with
// the frame's time stamp. The engines are built once per process and the chosen one is recalibrated before
// each input, so an input costs only its frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "support/target.hpp"
#include "engine/engine.hpp"
#include "engine/engine_view.hpp"
#include "tracker/tracker.hpp"
#include "hands/fingers.hpp"
#include "support/check.hpp"
#include "support/frame_script.hpp"
#include "support/sample_configuration.hpp"

namespace {

using namespace orv;

class EngineSink final : public fuzz::ScriptSink {
public:
    explicit EngineSink(Engine& engine) : engine_(engine) {}

    void tick(const scene::Scene& scene, std::int64_t now) override { update(scene.frame(), now); }
    void precalibration_tick(std::size_t index, const scene::Scene& scene, std::int64_t now) override {
        static std::vector<Frame> frames;
        if (index == frames.size()) frames.push_back(scene.frame());
        update(frames[index], now);
    }
    void raw_frame(const Frame& frame, std::int64_t now) override { update(frame, now); }
    void raw_packet(const orv_packet& packet) override {
        Frame frame;
        hands::Frame hands;
        observe_packet(packet, frame, hands);
        update(frame, frame.timestamp_ms);
    }
    void restart() override { engine_.restart(); }
    void recalibrate() override { engine_.recalibrate(); }

private:
    void update(const Frame& frame, std::int64_t now) {
        const std::span<const Event> events = engine_.update(frame, now);
        const std::size_t inputs = engine_.configuration().inputs.size();
        ORV_FUZZ_CHECK(events.size() <= inputs);
        for (std::size_t i = 0; i < events.size(); ++i) {
            ORV_FUZZ_CHECK(events[i].input_index < inputs);
            ORV_FUZZ_CHECK(i == 0 || events[i - 1].input_index < events[i].input_index);
            ORV_FUZZ_CHECK(events[i].timestamp_ms == frame.timestamp_ms);
        }
        for (std::size_t i = 0; i < inputs; ++i) static_cast<void>(engine_.active(i));
        ORV_FUZZ_CHECK(!engine_.active(inputs));
    }

    Engine& engine_;
};

// One engine per sample configuration, built once per process; the script header chooses one.
std::vector<std::unique_ptr<Engine>>& engines() {
    static std::vector<std::unique_ptr<Engine>> all = [] {
        std::vector<std::unique_ptr<Engine>> out;
        for (Configuration& c : fuzz::sample_configurations()) out.push_back(std::make_unique<Engine>(std::move(c)));
        // A script of only the header's precalibration leaves an engine calibrated, so scripts that ask
        // for it start from a recognising engine.
        EngineSink sink(*out.front());
        const std::uint8_t header = fuzz::script_precalibrate;
        fuzz::ByteReader in(&header, 1);
        fuzz::run_script(in, sink);
        ORV_FUZZ_CHECK(out.front()->grid_view().calibrated.calibrated);
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::unique_ptr<Engine>>& all = engines();
    Engine& engine = *all[fuzz::script_configuration(data, size, all.size())];
    engine.recalibrate();
    EngineSink sink(engine);
    fuzz::ByteReader in(data, size);
    fuzz::run_script(in, sink);
    return 0;
}
