#include "record.hpp"

#include <stdexcept>

#include "engine/engine.hpp"
#include "frames.hpp"
#include "input/landmark.hpp"
#include "session/recorder.hpp"

namespace orv::tools {

RecordResult record(const Session& session, const std::vector<std::string>& landmark_names, const std::string& id) {
    std::vector<std::int32_t> landmarks;
    for (const std::string& name : landmark_names) landmarks.push_back(landmark_index(name));

    // An engine without inputs does nothing but fit and calibrate the grid, exactly as a tracker's does.
    Engine engine{Configuration{}};
    Recorder recorder;
    RecordResult result;
    bool calibrated = false;
    for (const SessionFrame& f : session.frames) {
        const PacketFrames frames = frames_of(f.packet);
        engine.update(frames.body, f.packet.timestamp_ms);
        if (!calibrated && engine.grid.calibrated) {
            calibrated = true;
            result.calibrated_ms = f.packet.timestamp_ms;
            recorder.begin(landmarks);
        }
        if (calibrated) recorder.sample(frames.body, engine.calibration_grid);
    }
    if (!calibrated) {
        throw std::runtime_error("the session never calibrates: the user must stand still for at least 1000 ms and 10 frames");
    }

    Motion motion;
    motion.id = id;
    motion.name = id;
    motion.action = id;
    motion.space = CoordinateSpace::calibrated;  // the grid the recorder sampled in
    result.configuration.inputs.push_back(recorder.convert(std::move(motion)));
    result.samples = recorder.traces.empty() ? 0 : recorder.traces.front().points.size();
    return result;
}

}  // namespace orv::tools
