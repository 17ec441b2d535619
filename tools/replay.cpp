#include "replay.hpp"

#include <nlohmann/json.hpp>

#include "driver.hpp"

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
    Driver driver(config_path, config_text);
    const Configuration& configuration = driver.configuration();

    std::vector<std::string> lines;
    const Timeline plan = timeline(session, settings.lead_in_ms);
    const std::size_t lead_frames = plan.packets.size() - session.frames.size();
    for (std::size_t k = 0; k < plan.packets.size(); ++k) {
        const orv_packet& packet = plan.packets[k];
        const std::int64_t t = packet.timestamp_ms - plan.offset_ms;
        const FrameReport* report = nullptr;
        try {
            report = &driver.feed(packet);
        } catch (const std::runtime_error& e) {
            const std::size_t line = k < lead_frames ? session.frames.front().line : session.frames[k - lead_frames].line;
            throw std::runtime_error("session line " + std::to_string(line) + " refused: " + e.what());
        }
        for (const DriverEvent& event : report->events) {
            lines.push_back(Line{{"t_ms", t}, {"event", event.id}, {"action", event.action}}.dump());
        }
        for (std::uint32_t c = 0; c < 3; ++c) {
            if ((report->controls >> c & 1u) == 0) continue;
            lines.push_back(Line{{"t_ms", t}, {"control", control_names[c]}}.dump());
        }
        if (settings.quiet) continue;
        for (const std::size_t i : report->activity_changes) {
            lines.push_back(
                Line{{"t_ms", t}, {"input", configuration.inputs[i].id}, {"active", report->inputs[i].active}}.dump());
        }
    }
    return lines;
}

}  // namespace orv::tools
