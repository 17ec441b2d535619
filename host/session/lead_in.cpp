#include "host/session/lead_in.hpp"

#include <stdexcept>
#include <string>

namespace orv::host {
namespace {

// Most frames a lead-in may add.
constexpr std::int64_t max_lead_in_frames = 65536;

[[noreturn]] void untimeable(const std::string& reason) {
    throw std::runtime_error("cannot time the session: " + reason);
}

}  // namespace

LeadIn with_lead_in(const Session& session, std::int64_t lead_in_ms) {
    LeadIn out;
    const std::vector<SessionFrame>& frames = session.frames;
    if (frames.empty()) return out;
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
    // The copies' times run up to the first frame's moved time: check that one before forming any of them.
    std::int64_t first_moved = 0;
    if (__builtin_add_overflow(first.timestamp_ms, out.offset_ms, &first_moved)) {
        untimeable("line " + std::to_string(frames.front().line) + ": time " + std::to_string(first.timestamp_ms) +
                   " ms moved by the lead-in of " + std::to_string(out.offset_ms) + " ms passes the largest time stamp");
    }
    for (std::int64_t k = 0; k < copies; ++k) {
        orv_packet p = first;
        p.timestamp_ms = first.timestamp_ms + k * spacing;  // below first_moved
        p.sequence = first.sequence + static_cast<std::uint64_t>(k);
        out.packets.push_back(p);
    }
    for (const SessionFrame& f : frames) out.packets.push_back(after_lead_in(f, out, sequence_shift));
    return out;
}

orv_packet after_lead_in(const SessionFrame& f, const LeadIn& lead_in, std::uint64_t copies) {
    orv_packet p = f.packet;
    if (__builtin_add_overflow(p.timestamp_ms, lead_in.offset_ms, &p.timestamp_ms)) {
        untimeable("line " + std::to_string(f.line) + ": time " + std::to_string(f.packet.timestamp_ms) +
                   " ms moved by the lead-in of " + std::to_string(lead_in.offset_ms) +
                   " ms passes the largest time stamp");
    }
    if (__builtin_add_overflow(p.sequence, copies, &p.sequence)) {
        untimeable("line " + std::to_string(f.line) + ": sequence " + std::to_string(f.packet.sequence) +
                   " moved by the lead-in of " + std::to_string(copies) + " frames passes the largest sequence");
    }
    return p;
}


}  // namespace orv::host
