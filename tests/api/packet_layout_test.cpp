#include <gtest/gtest.h>

#include <cstddef>

#include "orv.h"

TEST(PacketLayout, MatchesTheWireFormat) {
    EXPECT_EQ(sizeof(orv_packet), 2096u);
    EXPECT_EQ(offsetof(orv_packet, timestamp_ms), 0u);
    EXPECT_EQ(offsetof(orv_packet, sequence), 8u);
    EXPECT_EQ(offsetof(orv_packet, aspect), 16u);
    EXPECT_EQ(offsetof(orv_packet, hand_count), 20u);
    EXPECT_EQ(offsetof(orv_packet, hand_world_mask), 24u);
    EXPECT_EQ(offsetof(orv_packet, body) + 32 * 5 + offsetof(orv_body_landmark, world_flag), 28u + 160u + 28u);
    EXPECT_EQ(offsetof(orv_packet, hands), 1084u);
    EXPECT_EQ(offsetof(orv_packet, hands) + sizeof(orv_hand), 1588u);
    EXPECT_EQ(offsetof(orv_packet, hands) + sizeof(orv_hand) + 24 * 3 + offsetof(orv_hand_landmark, world_x),
              1588u + 72u + 12u);
    EXPECT_EQ(offsetof(orv_packet, reserved), 2092u);
    EXPECT_EQ(alignof(orv_packet), 8u);
}

TEST(PacketLayout, ConstantQueries) {
    EXPECT_EQ(orv_abi_version(), 1);
    EXPECT_EQ(orv_packet_size(), 2096);
    ASSERT_NE(orv_last_error(), nullptr);
    EXPECT_STREQ(orv_last_error(), "");
}
