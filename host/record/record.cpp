#include "host/record/record.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "engine/engine.hpp"
#include "host/driver/frames.hpp"
#include "input/landmark.hpp"
#include "host/replay/replay.hpp"
#include "host/session/lead_in.hpp"
#include "session/recorder.hpp"

namespace orv::host {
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

// The recorder converts at most 64 steps at once. A longer recording is converted piece by piece, each piece
// beginning at a sample where a step starts, so that generalising can still bring it down to what an input
// holds.
Motion convert_whole(const Recorder& recorder, Motion motion, const std::vector<std::size_t>& starts) {
    if (starts.size() <= recorder_max_steps) return recorder.convert(std::move(motion));
    const std::size_t samples = recorder.traces.front().points.size();
    Motion whole;
    for (std::size_t first = 0; first < starts.size(); first += recorder_max_steps) {
        const std::size_t end = first + recorder_max_steps < starts.size() ? starts[first + recorder_max_steps] : samples;
        Recorder piece = recorder;
        piece.trim(starts[first], end);
        Motion part = piece.convert(motion);
        if (first == 0) {
            whole = std::move(part);
            continue;
        }
        for (Step& step : part.steps) whole.steps.push_back(std::move(step));
    }
    whole.recordings = recorder.traces;
    return whole;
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
    const std::vector<std::size_t> starts = step_samples(recorder.traces);
    motion = convert_whole(recorder, std::move(motion), starts);
    result.samples = recorder.traces.empty() ? 0 : recorder.traces.front().points.size();
    result.recorded_steps = motion.steps.size();

    std::vector<StepTime> times;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : sample_ms.size() - 1;
        times.push_back({sample_ms[starts[i]], sample_ms[last]});
    }
    const Motion exact = motion;
    generalise(motion, times, settings.generalisation);
    if (settings.generalisation.regions) {
        Configuration regions;
        regions.inputs.push_back(motion);
        if (!fires_on(serialize_configuration(regions), id, session, settings.lead_in_ms)) {
            Generalisation steps = settings.generalisation;
            steps.regions = false;
            motion = exact;
            generalise(motion, times, steps);
            result.kept_exact_steps = true;
        }
    }
    if (motion.steps.size() > recorder_max_steps) {
        throw std::runtime_error("the recording has " + std::to_string(motion.steps.size()) +
                                 " steps, more than the 64 an input holds: trim the session, or reduce it with "
                                 "--merge or --keep");
    }
    result.configuration.inputs.push_back(std::move(motion));
    return result;
}

bool fires_on(const std::string& configuration_text, const std::string& id, const Session& session,
              std::int64_t lead_in_ms) {
    ReplaySettings settings;
    settings.quiet = true;
    settings.lead_in_ms = lead_in_ms;
    const std::string fired = "\"event\":" + nlohmann::json(id).dump() + ",";
    for (const std::string& line : replay("recorded configuration", configuration_text, session, settings)) {
        if (line.find(fired) != std::string::npos) return true;
    }
    return false;
}

std::string recorded_document(const Configuration& configuration) {
    nlohmann::json document = nlohmann::json::parse(serialize_configuration(configuration));
    for (nlohmann::json& input : document.at("inputs")) {
        if (!input.contains("recordings")) continue;
        for (nlohmann::json& trace : input.at("recordings")) {
            for (nlohmann::json& point : trace.at("points")) {
                for (nlohmann::json& v : point) v = std::round(v.get<double>() * 100.0) / 100.0;
            }
        }
    }
    return document.dump(4) + "\n";
}

}  // namespace orv::host
