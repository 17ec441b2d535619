/*
 * Clears both output frames and refills them from the packet: body points keep their packet index,
 * while each hand is written to the next free slot and counted only if hands::valid accepts it.
 * Both frames get the same time stamp and sequence, which hand_observations compares before
 * combining them.
 */
#include "frame/frame.hpp"

#include <cmath>

#include "hands/addon.hpp"

namespace orv {
namespace {

bool within_unit(float value) noexcept { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool finite(float x, float y, float z) noexcept { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// Needs an already cleared point, because a refused landmark returns without writing anything. A
// bad z or world position does not refuse the point; it only leaves has_z or has_world false.
void copy_point(const orv_body_landmark& landmark, FramePoint& point) noexcept {
    if (!within_unit(landmark.x) || !within_unit(landmark.y) || !within_unit(landmark.visibility)) return;
    point.x = landmark.x;
    point.y = landmark.y;
    point.visibility = landmark.visibility;
    point.has_z = std::isfinite(landmark.z);
    point.z = point.has_z ? landmark.z : 0.0f;
    if (landmark.world_flag == 1.0f && finite(landmark.world_x, landmark.world_y, landmark.world_z)) {
        point.has_world = true;
        point.world_x = landmark.world_x;
        point.world_y = landmark.world_y;
        point.world_z = landmark.world_z;
    }
}

void copy_hand(const orv_hand& record, bool has_world, hands::Hand& hand) noexcept {
    // Clears whatever a refused hand left behind in a reused slot.
    hand = hands::Hand{};
    hand.has_world = has_world;
    for (std::size_t j = 0; j < hands::hand_point_count; ++j) {
        const orv_hand_landmark& landmark = record.landmarks[j];
        hand.image[j] = {landmark.x, landmark.y, landmark.z};
        hand.world[j] = {landmark.world_x, landmark.world_y, landmark.world_z};
    }
}

}  // namespace

void frames_from_packet(const orv_packet& packet, Frame& body, hands::Frame& hands) noexcept {
    body = Frame{};
    body.timestamp_ms = packet.timestamp_ms;
    body.sequence = packet.sequence;
    body.aspect = packet.aspect;
    for (std::size_t i = 0; i < body_point_count; ++i) copy_point(packet.body[i], body.points[i]);

    hands = hands::Frame{};
    hands.timestamp_ms = packet.timestamp_ms;
    hands.sequence = packet.sequence;
    hands.aspect = packet.aspect;
    const std::uint32_t count = packet.hand_count <= 2 ? packet.hand_count : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An invalid hand is not counted, so the next record is written over its slot.
        hands::Hand& slot = hands.hands[hands.count];
        // The mask follows the packet position, not the slot: if hand 0 is refused, hand 1 lands
        // in slot 0 but still takes mask bit 1.
        copy_hand(packet.hands[i], ((packet.hand_world_mask >> i) & 1u) != 0, slot);
        if (hands::valid(slot)) ++hands.count;
    }
}

}  // namespace orv
