#include "record.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/engine.hpp"
#include "frames.hpp"
#include "input/landmark.hpp"
#include "session/recorder.hpp"

namespace orv::tools {
namespace {

// The session's packets after `lead_in_ms` of copies of its first frame at its own spacing; times move
// later by the lead-in, which `offset_ms` gives back.
struct LeadIn {
    std::vector<orv_packet> packets;
    std::int64_t offset_ms = 0;
};

LeadIn with_lead_in(const Session& session, std::int64_t lead_in_ms) {
    LeadIn out;
    const std::vector<SessionFrame>& frames = session.frames;
    if (frames.empty()) return out;
    std::int64_t spacing = 33;
    if (frames.size() > 1 && frames[1].packet.timestamp_ms > frames[0].packet.timestamp_ms) {
        spacing = frames[1].packet.timestamp_ms - frames[0].packet.timestamp_ms;
    }
    const std::int64_t copies = lead_in_ms > 0 ? (lead_in_ms + spacing - 1) / spacing : 0;
    if (copies > 0 && spacing > std::numeric_limits<std::int64_t>::max() / copies) {
        throw std::runtime_error("--lead-in: the session's frames are too far apart for a lead-in");
    }
    out.offset_ms = copies * spacing;
    const orv_packet& first = frames.front().packet;
    for (std::int64_t k = 0; k < copies; ++k) {
        orv_packet p = first;
        p.timestamp_ms = first.timestamp_ms + k * spacing;
        p.sequence = first.sequence + static_cast<std::uint64_t>(k);
        out.packets.push_back(p);
    }
    for (const SessionFrame& f : frames) {
        orv_packet p = f.packet;
        if (p.timestamp_ms > std::numeric_limits<std::int64_t>::max() - out.offset_ms) {
            throw std::runtime_error("--lead-in: session line " + std::to_string(f.line) +
                                     " has a time too large to move by the lead-in");
        }
        p.timestamp_ms += out.offset_ms;
        p.sequence += static_cast<std::uint64_t>(copies);
        out.packets.push_back(p);
    }
    return out;
}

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
