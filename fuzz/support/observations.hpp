// Properties every set of hand observations has, whatever frames they were derived from.
#pragma once

#include "frame/frame.hpp"
#include "hands/fingers.hpp"

namespace orv::fuzz {

// Slots name distinct stored hands; an observation is either absent (all zero) or observed with
// confidence 1 and a finite value in range; a side without a hand observes nothing; the gesture a side
// shows is one it matches.
void check_observations(const hands::HandObservations& seen, const hands::Frame& hands, const Frame& frame);

}  // namespace orv::fuzz
