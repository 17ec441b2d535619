#include "replay.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "driver.hpp"
#include "keyboard_performer.hpp"

namespace orv::tools {
namespace {

using Line = nlohmann::ordered_json;

// The session's frames, preceded by copies of the first frame covering the lead-in at the session's own
// spacing; the offset moves every frame so that lead-in times stay 0 or more on the wire.
struct Timeline {
    std::vector<orv_packet> packets;
    std::int64_t offset_ms = 0;
};

// Most frames a lead-in may add.
constexpr std::int64_t max_lead_in_frames = 65536;

[[noreturn]] void untimeable(const std::string& reason) {
    throw std::runtime_error("cannot time the session for replay: " + reason);
}

Timeline timeline(const Session& session, std::int64_t lead_in_ms) {
    Timeline out;
    const std::vector<SessionFrame>& frames = session.frames;
    std::int64_t spacing = 33;
    if (frames.size() > 1 && frames[1].packet.timestamp_ms > frames[0].packet.timestamp_ms) {
        // Time stamps are 0 or more, so the difference of two of them cannot overflow.
        spacing = frames[1].packet.timestamp_ms - frames[0].packet.timestamp_ms;
    }
    if (lead_in_ms < 0) untimeable("the lead-in is negative");
    // ceil(lead_in / spacing) without forming lead_in + spacing.
    const std::int64_t copies = lead_in_ms / spacing + (lead_in_ms % spacing != 0 ? 1 : 0);
    if (copies > max_lead_in_frames) {
        untimeable("a lead-in of " + std::to_string(lead_in_ms) + " ms at the session's spacing of " +
                   std::to_string(spacing) + " ms needs more than " + std::to_string(max_lead_in_frames) + " frames");
    }
    if (__builtin_mul_overflow(copies, spacing, &out.offset_ms)) {
        untimeable("the lead-in of " + std::to_string(copies) + " frames of " + std::to_string(spacing) +
                   " ms passes the largest time stamp");
    }
    const auto sequence_shift = static_cast<std::uint64_t>(copies);
    out.packets.reserve(static_cast<std::size_t>(copies) + frames.size());
    const orv_packet& first = frames.front().packet;
    for (std::int64_t k = 0; k < copies; ++k) {
        orv_packet p = first;
        p.timestamp_ms = first.timestamp_ms + k * spacing;  // below first + offset, checked next
        p.sequence = first.sequence + static_cast<std::uint64_t>(k);
        out.packets.push_back(p);
    }
    for (const SessionFrame& f : frames) {
        orv_packet p = f.packet;
        if (__builtin_add_overflow(p.timestamp_ms, out.offset_ms, &p.timestamp_ms)) {
            untimeable("line " + std::to_string(f.line) + ": time " + std::to_string(f.packet.timestamp_ms) +
                       " ms moved by the lead-in of " + std::to_string(out.offset_ms) +
                       " ms passes the largest time stamp");
        }
        if (__builtin_add_overflow(p.sequence, sequence_shift, &p.sequence)) {
            untimeable("line " + std::to_string(f.line) + ": sequence " + std::to_string(f.packet.sequence) +
                       " moved by the lead-in of " + std::to_string(copies) + " frames passes the largest sequence");
        }
        out.packets.push_back(p);
    }
    return out;
}

}  // namespace

int replay(const std::string& config_path, const std::string& config_text, const Session& session,
           const ReplaySettings& settings, const LineSink& emit, ReplayStats* stats) {
    Driver driver(config_path, config_text);
    const Configuration& configuration = driver.configuration();
    std::unique_ptr<KeyboardPerformer> performer;
    if (settings.keys != nullptr) {
        performer = std::make_unique<KeyboardPerformer>(configuration, *settings.keys, settings.allow_system_shortcuts);
        if (settings.notice) {
            for (const std::string& note : performer->skipped()) settings.notice(note);
        }
    }

    const Timeline plan = timeline(session, settings.lead_in_ms);
    const std::size_t lead_frames = plan.packets.size() - session.frames.size();
    const auto wall_start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < plan.packets.size(); ++k) {
        const orv_packet& packet = plan.packets[k];
        if (settings.realtime) {
            const auto due =
                wall_start + std::chrono::milliseconds(packet.timestamp_ms - plan.packets.front().timestamp_ms);
            if (settings.stop != nullptr) {
                settings.stop->sleep_until(due);
            } else {
                std::this_thread::sleep_until(due);
            }
        }
        if (settings.stop != nullptr && settings.stop->requested()) return settings.stop->signal();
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
        for (const DriverEvent& event : report->events) {
            emit(Line{{"t_ms", t}, {"event", event.id}, {"action", event.action}}.dump());
        }
        for (std::uint32_t c = 0; c < 3; ++c) {
            if ((report->controls >> c & 1u) == 0) continue;
            emit(Line{{"t_ms", t}, {"control", control_names[c]}}.dump());
        }
        if (!settings.quiet) {
            for (const std::size_t i : report->activity_changes) {
                emit(Line{{"t_ms", t}, {"input", configuration.inputs[i].id}, {"active", report->inputs[i].active}}
                         .dump());
            }
        }
        if (performer) performer->perform(*report, t);  // key lines on the session's clock too
    }
    return 0;
}

std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings, ReplayStats* stats) {
    std::vector<std::string> lines;
    replay(config_path, config_text, session, settings, [&lines](std::string_view line) { lines.emplace_back(line); },
           stats);
    return lines;
}

}  // namespace orv::tools
