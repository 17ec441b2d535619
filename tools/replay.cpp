#include "replay.hpp"

#include <nlohmann/json.hpp>

#include "driver.hpp"
#include "lead_in.hpp"

namespace orv::tools {
namespace {

using Line = nlohmann::ordered_json;

}  // namespace

std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings, ReplayStats* stats) {
    Driver driver(config_path, config_text);
    const Configuration& configuration = driver.configuration();

    std::vector<std::string> lines;
    const LeadIn plan = with_lead_in(session, settings.lead_in_ms);
    const std::size_t lead_frames = plan.packets.size() - session.frames.size();
    for (std::size_t k = 0; k < plan.packets.size(); ++k) {
        const orv_packet& packet = plan.packets[k];
        const std::int64_t t = packet.timestamp_ms - plan.offset_ms;
        const std::size_t line = k < lead_frames ? session.frames.front().line : session.frames[k - lead_frames].line;
        const FrameReport* report = nullptr;
        try {
            report = &driver.feed(packet);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("session line " + std::to_string(line) + " refused: " + e.what());
        }
        if (!report->accepted && stats != nullptr) {
            if (stats->ignored == 0) stats->first_ignored_line = line;
            ++stats->ignored;
        }
        if (settings.timeline != nullptr) {
            TimelineFrame frame{t, report->tracked, report->calibrated, {}, report->controls, {}};
            for (const DriverEvent& event : report->events) frame.events.push_back(event.input);
            for (const InputView& view : report->inputs) {
                frame.inputs.push_back(TimelineInput{view.active, view.engaged, view.mirrored, view.step});
            }
            settings.timeline->push_back(std::move(frame));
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
