// Frame records built from a packet the way the C interface files them, for the library components that
// the C interface does not drive (gesture controls, recorder).
#pragma once

#include "frame/frame.hpp"
#include "orv.h"

namespace orv::host {

struct PacketFrames {
    Frame body;
    hands::Frame hands;
};

// Body points that fail the range tests are all zero, invalid hands are dropped, and the hand
// observations are derived into the body frame.
PacketFrames frames_of(const orv_packet& packet);

}  // namespace orv::host
