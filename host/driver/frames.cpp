#include "host/driver/frames.hpp"

#include "hands/fingers.hpp"

namespace orv::host {

PacketFrames frames_of(const orv_packet& packet) {
    PacketFrames out;
    frames_from_packet(packet, out.body, out.hands);
    const hands::HandObservations seen = hands::hand_observations(out.hands, out.body);
    out.body.fingers = seen.fingers;
    out.body.contacts = seen.contacts;
    return out;
}

}  // namespace orv::host
