#include "lead_in.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace orv::tools {

LeadIn with_lead_in(const Session& session, std::int64_t lead_in_ms) {
    LeadIn out;
    const std::vector<SessionFrame>& frames = session.frames;
    if (frames.empty()) return out;
    std::int64_t spacing = 33;
    if (frames.size() > 1 && frames[1].packet.timestamp_ms > frames[0].packet.timestamp_ms) {
        spacing = frames[1].packet.timestamp_ms - frames[0].packet.timestamp_ms;
    }
    const std::int64_t copies = lead_in_ms > 0 ? (lead_in_ms - 1) / spacing + 1 : 0;
    std::int64_t latest = 0;
    for (const SessionFrame& f : frames) latest = std::max(latest, f.packet.timestamp_ms);
    if (copies > 0 && (spacing > std::numeric_limits<std::int64_t>::max() / copies ||
                       latest > std::numeric_limits<std::int64_t>::max() - copies * spacing)) {
        throw std::runtime_error("--lead-in: the session's times are too large to move by the lead-in");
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
        p.timestamp_ms += out.offset_ms;
        p.sequence += static_cast<std::uint64_t>(copies);
        out.packets.push_back(p);
    }
    return out;
}

}  // namespace orv::tools
