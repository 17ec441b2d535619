#include "record.hpp"

#include <cmath>
#include <stdexcept>

#include "engine/engine.hpp"
#include "frames.hpp"
#include "input/landmark.hpp"
#include "lead_in.hpp"
#include "session/recorder.hpp"

namespace orv::tools {
namespace {

// Sample positions at which the cells of the recorded points change: where the recorder starts a step.
std::vector<std::size_t> step_samples(const std::vector<RecordedTrace>& traces) {
    std::vector<std::size_t> out;
    if (traces.empty()) return out;
    for (std::size_t s = 0; s < traces.front().points.size(); ++s) {
        bool changed = s == 0;
        for (std::size_t k = 0; !changed && k < traces.size(); ++k) {
            const auto [x, y] = traces[k].points[s];
            const auto [bx, by] = traces[k].points[s - 1];
            changed = std::floor(x) != std::floor(bx) || std::floor(y) != std::floor(by);
        }
        if (changed) out.push_back(s);
    }
    return out;
}

}  // namespace

RecordResult record(const Session& session, const std::vector<std::string>& landmark_names, const std::string& id,
                    const RecordSettings& settings) {
    std::vector<std::int32_t> landmarks;
    for (const std::string& name : landmark_names) landmarks.push_back(landmark_index(name));

    // An engine without inputs does nothing but fit and calibrate the grid, exactly as a tracker's does.
    Engine engine{Configuration{}};
    Recorder recorder;
    RecordResult result;
    std::vector<std::int64_t> sample_ms;  // session time of every sample
    bool calibrated = false;
    const LeadIn plan = with_lead_in(session, settings.lead_in_ms);
    for (const orv_packet& packet : plan.packets) {
        const PacketFrames frames = frames_of(packet);
        engine.update(frames.body, packet.timestamp_ms);
        const std::int64_t t = packet.timestamp_ms - plan.offset_ms;
        if (!calibrated && engine.grid.calibrated) {
            calibrated = true;
            result.calibrated_ms = t;
            recorder.begin(landmarks);
        }
        if (!calibrated) continue;
        const std::size_t before = recorder.traces.empty() ? 0 : recorder.traces.front().points.size();
        recorder.sample(frames.body, engine.calibration_grid);
        if (!recorder.traces.empty() && recorder.traces.front().points.size() > before) sample_ms.push_back(t);
    }
    if (!calibrated) {
        throw std::runtime_error("the session never calibrates: the user must stand still for at least 1000 ms and 10 frames");
    }

    Motion motion;
    motion.id = id;
    motion.name = id;
    motion.action = id;
    motion.space = CoordinateSpace::calibrated;  // the grid the recorder sampled in
    motion = recorder.convert(std::move(motion));
    result.samples = recorder.traces.empty() ? 0 : recorder.traces.front().points.size();
    result.recorded_steps = motion.steps.size();

    const std::vector<std::size_t> starts = step_samples(recorder.traces);
    std::vector<StepTime> times;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : sample_ms.size() - 1;
        times.push_back({sample_ms[starts[i]], sample_ms[last]});
    }
    generalise(motion, times, settings.generalisation);
    result.configuration.inputs.push_back(std::move(motion));
    return result;
}

}  // namespace orv::tools
