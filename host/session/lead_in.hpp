// A user standing still before a session starts: copies of its first frame ahead of it, the way a host
// asks its user to stand still for calibration first.
#pragma once

#include <cstdint>
#include <vector>

#include "orv.h"
#include "host/session/session.hpp"

namespace orv::host {

struct LeadIn {
    std::vector<orv_packet> packets;  // the copies, then every frame of the session
    std::int64_t offset_ms = 0;       // how much later every session frame now comes; subtract for session time
};

// Copies of the first frame covering `lead_in_ms` at the session's own frame spacing (33 ms when it has a
// single frame), numbered on from its sequence; the session's frames move later by the copies' span so that
// every time stays 0 or more. Throws std::runtime_error "cannot time the session: <why>" when a time or
// sequence would overflow or the lead-in needs too many frames.
LeadIn with_lead_in(const Session& session, std::int64_t lead_in_ms);

// A frame after those given to with_lead_in, moved as they were (the copies' span later, numbered after
// them); throws the same "cannot time the session" error when its time or sequence would overflow.
orv_packet after_lead_in(const SessionFrame& frame, const LeadIn& lead_in, std::uint64_t copies);

}  // namespace orv::host
