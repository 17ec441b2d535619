#include "frames.hpp"

#include <cmath>

#include "hands/addon.hpp"
#include "hands/fingers.hpp"

namespace orv::tools {
namespace {

bool in_unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

}  // namespace

PacketFrames frames_of(const orv_packet& packet) {
    PacketFrames out;
    Frame& frame = out.body;
    frame.timestamp_ms = packet.timestamp_ms;
    frame.sequence = packet.sequence;
    frame.aspect = packet.aspect;
    for (std::size_t i = 0; i < body_point_count; ++i) {
        const orv_body_landmark& r = packet.body[i];
        if (!in_unit(r.x) || !in_unit(r.y) || !in_unit(r.visibility)) continue;
        FramePoint& p = frame.points[i];
        p.x = r.x;
        p.y = r.y;
        p.visibility = r.visibility;
        p.has_z = std::isfinite(r.z);
        p.z = p.has_z ? r.z : 0.0f;
        if (r.world_flag == 1.0f && std::isfinite(r.world_x) && std::isfinite(r.world_y) && std::isfinite(r.world_z)) {
            p.has_world = true;
            p.world_x = r.world_x;
            p.world_y = r.world_y;
            p.world_z = r.world_z;
        }
    }

    hands::Frame& hands = out.hands;
    hands.timestamp_ms = packet.timestamp_ms;
    hands.sequence = packet.sequence;
    hands.aspect = packet.aspect;
    const std::uint32_t count = packet.hand_count <= 2 ? packet.hand_count : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        hands::Hand& hand = hands.hands[hands.count];
        hand = {};
        hand.has_world = ((packet.hand_world_mask >> i) & 1u) != 0;
        for (std::size_t j = 0; j < hands::hand_point_count; ++j) {
            const orv_hand_landmark& l = packet.hands[i].landmarks[j];
            hand.image[j] = {l.x, l.y, l.z};
            hand.world[j] = {l.world_x, l.world_y, l.world_z};
        }
        if (hands::valid(hand)) ++hands.count;
    }

    const hands::HandObservations seen = hands::hand_observations(hands, frame);
    frame.fingers = seen.fingers;
    frame.contacts = seen.contacts;
    return out;
}

}  // namespace orv::tools
