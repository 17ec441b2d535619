#include "replay.hpp"

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "frames.hpp"
#include "session/controls.hpp"
#include "tracker.hpp"

namespace orv::tools {
namespace {

using Line = nlohmann::ordered_json;

// The session's frames, preceded by copies of the first frame covering the lead-in at the session's own
// spacing; the offset moves every frame so that lead-in times stay 0 or more on the wire.
struct Timeline {
    std::vector<orv_packet> packets;
    std::int64_t offset_ms = 0;
};

Timeline timeline(const Session& session, std::int64_t lead_in_ms) {
    Timeline out;
    const std::vector<SessionFrame>& frames = session.frames;
    std::int64_t spacing = 33;
    if (frames.size() > 1 && frames[1].packet.timestamp_ms > frames[0].packet.timestamp_ms) {
        spacing = frames[1].packet.timestamp_ms - frames[0].packet.timestamp_ms;
    }
    const std::int64_t copies = lead_in_ms > 0 ? (lead_in_ms + spacing - 1) / spacing : 0;
    out.offset_ms = copies * spacing;
    const auto sequence_shift = static_cast<std::uint64_t>(copies);
    const orv_packet& first = frames.front().packet;
    for (std::int64_t k = 0; k < copies; ++k) {
        orv_packet p = first;
        p.timestamp_ms = first.timestamp_ms + k * spacing;
        p.sequence = first.sequence + static_cast<std::uint64_t>(k);
        out.packets.push_back(p);
    }
    for (const SessionFrame& f : frames) {
        orv_packet p = f.packet;
        p.timestamp_ms += out.offset_ms;
        p.sequence += sequence_shift;
        out.packets.push_back(p);
    }
    return out;
}

}  // namespace

std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings) {
    const TrackerHandle tracker = create_tracker(config_path, config_text);
    // The host knows its own configuration: input ids for the activity lines, control bindings.
    const Configuration configuration = parse_configuration(config_text);
    GestureControls controls(configuration);
    const bool has_controls = configuration.restart.gesture != Gesture::none ||
                              configuration.recalibrate.gesture != Gesture::none ||
                              configuration.record_toggle.gesture != Gesture::none;

    std::vector<std::string> lines;
    std::vector<int> active(configuration.inputs.size(), 0);
    const Timeline plan = timeline(session, settings.lead_in_ms);
    const std::size_t lead_frames = plan.packets.size() - session.frames.size();
    for (std::size_t k = 0; k < plan.packets.size(); ++k) {
        const orv_packet& packet = plan.packets[k];
        const std::int64_t t = packet.timestamp_ms - plan.offset_ms;
        const int count = orv_update(tracker.get(), &packet);
        if (count < 0) {
            const std::size_t line = k < lead_frames ? session.frames.front().line : session.frames[k - lead_frames].line;
            throw std::runtime_error("session line " + std::to_string(line) + " refused: " + orv_last_error());
        }
        for (int e = 0; e < count; ++e) {
            const char* id = orv_event_id(tracker.get(), static_cast<unsigned>(e));
            const char* action = orv_event_action(tracker.get(), static_cast<unsigned>(e));
            lines.push_back(Line{{"t_ms", t}, {"event", id ? id : ""}, {"action", action ? action : ""}}.dump());
        }
        if (has_controls) {
            const std::uint32_t fired = controls.update(frames_of(packet).body, 0);
            static constexpr const char* names[] = {"restart", "recalibrate", "record_toggle"};
            for (std::uint32_t c = 0; c < 3; ++c) {
                if ((fired >> c & 1u) == 0) continue;
                lines.push_back(Line{{"t_ms", t}, {"control", names[c]}}.dump());
            }
            // What a host does with them: restart drops attempts, recalibrate measures the user again.
            if ((fired & recalibrate_fired) != 0) {
                orv_reset(tracker.get(), 1);
            } else if ((fired & restart_fired) != 0) {
                orv_reset(tracker.get(), 0);
            }
        }
        for (std::size_t i = 0; i < active.size(); ++i) {
            const int now = orv_active(tracker.get(), static_cast<unsigned>(i));
            if (now == active[i]) continue;
            active[i] = now;
            if (!settings.quiet) {
                lines.push_back(Line{{"t_ms", t}, {"input", configuration.inputs[i].id}, {"active", now == 1}}.dump());
            }
        }
    }
    return lines;
}

}  // namespace orv::tools
