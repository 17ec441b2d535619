// The frame packet: header checks, landmark filtering, hand records and the coordinate queries that read them.
#include <gtest/gtest.h>

#include <utility>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "tracker_support.hpp"

namespace orv::test {
namespace {

// Sends packets to a tracker and reads back through the coordinate queries which parts of each
// were accepted. The Update fixture pairs one tracker with one scene and wraps the C calls. The
// header and body tables change one aspect of a good packet per row, and the Hands fixture adds a
// hand on each side. Output arrays are often filled with sevens first, so that a refused query
// which still writes is noticed. The tracker is not calibrated here, so accepted frames report no
// events.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// The nearest floats on either side of a limit show whether the limit itself is included: 1.0 must
// pass as a coordinate while the very next float must not.
const float above_one = std::nextafter(1.0f, 2.0f);
const float below_one = std::nextafter(1.0f, 0.0f);
const float below_point_six = std::nextafter(0.6f, 0.0f);

class Update : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(tracker, nullptr) << orv_last_error(); }

    int send(const orv_packet& packet) { return orv_update(tracker.get(), &packet); }

    // Sends the scene's packet with body record `index` replaced.
    int send_with(std::size_t index, const orv_body_landmark& record) {
        orv_packet packet = scene.packet();
        packet.body[index] = record;
        return send(packet);
    }

    // Space 0 is the image position. Space 1 is the world position as sent, and space 2 is the
    // same with y negated.
    bool coordinate(unsigned point, unsigned space, std::array<float, 4>& out) const {
        return orv_coordinate(tracker.get(), point, space, out.data()) == 1;
    }

    bool hand_coordinate(unsigned side, unsigned landmark, unsigned space, std::array<float, 4>& out) const {
        return orv_hand_coordinate(tracker.get(), side, landmark, space, out.data()) == 1;
    }

    TrackerPtr tracker = create();
    scene::Scene scene;
};

orv_body_landmark landmark(float x, float y, float z, float visibility) {
    // The world half is always valid here and its flag is 1, so rows built with this helper vary
    // only in the image half and visibility. World y is 0.25 and not 0, so a change of sign shows.
    return {x, y, z, visibility, 0.1f, 0.25f, -0.3f, 1.0f};
}

// ---- Header ------------------------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(orv_packet&);
    bool accepted;
};

void PrintTo(const HeaderCase& row, std::ostream* out) { *out << row.name; }

// The limits on both sides are covered: aspect must be finite and above zero, so even the smallest
// denormal passes while -0.0 does not. At most two hands are allowed, and the world mask has one
// bit for each, so 3 is its largest value and 4 is refused.
const HeaderCase header_cases[] = {
    {"timestamp_minus_one", [](orv_packet& p) { p.timestamp_ms = -1; }, false},
    {"timestamp_lowest", [](orv_packet& p) { p.timestamp_ms = std::numeric_limits<std::int64_t>::min(); }, false},
    {"aspect_zero", [](orv_packet& p) { p.aspect = 0.0f; }, false},
    {"aspect_negative_zero", [](orv_packet& p) { p.aspect = -0.0f; }, false},
    {"aspect_negative", [](orv_packet& p) { p.aspect = -1.0f; }, false},
    {"aspect_infinite", [](orv_packet& p) { p.aspect = inf; }, false},
    {"aspect_nan", [](orv_packet& p) { p.aspect = nan; }, false},
    {"hand_count_three", [](orv_packet& p) { p.hand_count = 3; }, false},
    {"hand_count_all_bits", [](orv_packet& p) { p.hand_count = 0xFFFFFFFFu; }, false},
    {"world_mask_four", [](orv_packet& p) { p.hand_world_mask = 4; }, false},
    {"world_mask_all_bits", [](orv_packet& p) { p.hand_world_mask = 0xFFFFFFFFu; }, false},
    {"timestamp_zero", [](orv_packet& p) { p.timestamp_ms = 0; }, true},
    {"aspect_tiny", [](orv_packet& p) { p.aspect = std::numeric_limits<float>::denorm_min(); }, true},
    {"two_hands_both_world", [](orv_packet& p) { p.hand_count = 2; p.hand_world_mask = 3; }, true},
    {"reserved_bytes_ignored", [](orv_packet& p) { p.reserved[0] = p.reserved[3] = 0xFF; }, true},
};

class Header : public Update, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(Header, IsAcceptedOrRefusedWithItsMessage) {
    std::array<float, 4> out{};
    ASSERT_EQ(send(scene.packet()), 0);
    // The first frame makes point 11 readable. Without that, the check after a refusal could not
    // show that the old frame was dropped.
    ASSERT_TRUE(coordinate(11, 0, out));
    scene.advance();
    ASSERT_EQ(orv_create(nullptr), nullptr);  // leaves "JSON is null"

    orv_packet packet = scene.packet();
    // The change is applied to an otherwise good packet, so the outcome depends on that one field.
    GetParam().change(packet);
    if (GetParam().accepted) {
        // Only acceptance is tested, so any event count passes. The marker message must survive,
        // since success does not touch the error text.
        EXPECT_GE(send(packet), 0);
        EXPECT_STREQ(orv_last_error(), "JSON is null");
    } else {
        EXPECT_EQ(send(packet), -1);
        EXPECT_STREQ(orv_last_error(), "Invalid frame metadata");
        EXPECT_FALSE(coordinate(11, 0, out));
        EXPECT_EQ(orv_event_count(tracker.get()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Packet, Header, ::testing::ValuesIn(header_cases),
                         [](const ::testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

// ---- Body landmarks --------------------------------------------------------------------------------------

struct BodyCase {
    const char* name;
    // The image half and the world half are judged separately, which is why a row carries two
    // expected results for one record.
    orv_body_landmark record;
    bool image;  // readable in space 0
    bool world;  // readable in spaces 1 and 2
};

void PrintTo(const BodyCase& row, std::ostream* out) { *out << row.name; }

// Three kinds of damage are told apart. A bad x, y or visibility makes the point unreadable in
// every space, a bad z costs only the image space, and a bad world value or a world flag other
// than exactly 1 costs only the world spaces. Visibility is accepted from 0.6 to 1, both included.
const BodyCase body_cases[] = {
    {"inside", landmark(0.5f, 0.5f, 0.1f, 0.9f), true, true},
    {"x_one_y_zero", landmark(1.0f, 0.0f, 0.1f, 0.9f), true, true},
    {"x_zero_y_one", landmark(0.0f, 1.0f, 0.1f, 0.9f), true, true},
    {"x_negative_zero", landmark(-0.0f, 0.5f, 0.1f, 0.9f), true, true},
    {"x_just_above_one", landmark(above_one, 0.5f, 0.1f, 0.9f), false, false},
    {"x_negative", landmark(-1e-6f, 0.5f, 0.1f, 0.9f), false, false},
    {"y_just_above_one", landmark(0.5f, above_one, 0.1f, 0.9f), false, false},
    {"x_nan", landmark(nan, 0.5f, 0.1f, 0.9f), false, false},
    {"y_infinite", landmark(0.5f, inf, 0.1f, 0.9f), false, false},
    {"visibility_nan", landmark(0.5f, 0.5f, 0.1f, nan), false, false},
    {"visibility_one", landmark(0.5f, 0.5f, 0.1f, 1.0f), true, true},
    {"visibility_just_above_one", landmark(0.5f, 0.5f, 0.1f, above_one), false, false},
    {"visibility_point_six", landmark(0.5f, 0.5f, 0.1f, 0.6f), true, true},
    {"visibility_just_below_point_six", landmark(0.5f, 0.5f, 0.1f, below_point_six), false, false},
    {"z_nan", landmark(0.5f, 0.5f, nan, 0.9f), false, true},
    {"z_infinite", landmark(0.5f, 0.5f, -inf, 0.9f), false, true},
    {"world_flag_just_below_one", {0.5f, 0.5f, 0.1f, 0.9f, 0.1f, 0.25f, -0.3f, below_one}, true, false},
    {"world_flag_just_above_one", {0.5f, 0.5f, 0.1f, 0.9f, 0.1f, 0.25f, -0.3f, above_one}, true, false},
    {"world_flag_zero", {0.5f, 0.5f, 0.1f, 0.9f, 0.1f, 0.25f, -0.3f, 0.0f}, true, false},
    {"world_x_nan", {0.5f, 0.5f, 0.1f, 0.9f, nan, 0.25f, -0.3f, 1.0f}, true, false},
    {"world_z_infinite", {0.5f, 0.5f, 0.1f, 0.9f, 0.1f, 0.25f, inf, 1.0f}, true, false},
};

class BodyLandmark : public Update, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyLandmark, IsFilteredAtItsBounds) {
    const BodyCase& row = GetParam();
    const orv_body_landmark& r = row.record;
    ASSERT_EQ(send_with(0, r), 0);  // the nose
    std::array<float, 4> out{7, 7, 7, 7};
    ASSERT_EQ(coordinate(0, 0, out), row.image);
    if (row.image) {
        // Exact comparison works because the values are passed through unchanged. NaN would not
        // equal itself, but no row reads back a field that holds it.
        EXPECT_EQ(out, (std::array<float, 4>{r.x, r.y, r.z, r.visibility}));
    } else {
        EXPECT_EQ(out, (std::array<float, 4>{7, 7, 7, 7}));
    }
    ASSERT_EQ(coordinate(0, 1, out), row.world);
    if (row.world) {
        EXPECT_EQ(out, (std::array<float, 4>{r.world_x, r.world_y, r.world_z, r.visibility}));
        ASSERT_TRUE(coordinate(0, 2, out));
        // With the helper's world y of 0.25, space 1 must give 0.25 and space 2 must give -0.25.
        EXPECT_EQ(out, (std::array<float, 4>{r.world_x, -r.world_y, r.world_z, r.visibility}));
    } else {
        EXPECT_FALSE(coordinate(0, 2, out));
    }
}

INSTANTIATE_TEST_SUITE_P(Packet, BodyLandmark, ::testing::ValuesIn(body_cases),
                         [](const ::testing::TestParamInfo<BodyCase>& param) { return std::string(param.param.name); });

TEST_F(Update, EveryPacketReplacesTheLastFrame) {
    ASSERT_EQ(send_with(0, landmark(0.5f, 0.5f, 0.1f, 0.9f)), 0);
    scene.advance();
    // The NaN makes the nose unreadable in this frame. The good nose of the frame before must not
    // show through in either half.
    ASSERT_EQ(send_with(0, landmark(nan, 0.5f, 0.1f, 0.9f)), 0);
    std::array<float, 4> out{};
    EXPECT_FALSE(coordinate(0, 0, out));
    EXPECT_FALSE(coordinate(0, 1, out));
}

TEST_F(Update, CoordinateRefusesOutOfRangeSelectorsWithoutWriting) {
    ASSERT_EQ(send(scene.packet()), 0);
    std::array<float, 4> out{7, 7, 7, 7};
    EXPECT_TRUE(coordinate(33, 0, out));
    // The successful query above has overwritten the sevens, so they are put back before the
    // refused ones.
    out = {7, 7, 7, 7};
    EXPECT_FALSE(coordinate(34, 0, out));
    EXPECT_FALSE(coordinate(0, 3, out));
    // The cast gives the largest unsigned value, which must be refused as out of range and not
    // treated as an index of -1.
    EXPECT_FALSE(coordinate(static_cast<unsigned>(-1), 0, out));
    EXPECT_FALSE(coordinate(0, static_cast<unsigned>(-1), out));
    EXPECT_EQ(out, (std::array<float, 4>{7, 7, 7, 7}));
    EXPECT_EQ(orv_coordinate(tracker.get(), 0, 0, nullptr), 0);
}

// ---- The head point -----------------------------------------------------------------------------------------

TEST_F(Update, HeadIsTheMidpointOfUsableEars) {
    orv_packet packet = scene.packet();
    // Records 7 and 8 are the ears. The image midpoint is (0.40 + 0.50) / 2 = 0.45, (0.30 + 0.32)
    // / 2 = 0.31 and (0.1 + 0.3) / 2 = 0.2.
    packet.body[7] = {0.40f, 0.30f, 0.1f, 0.9f, 0.1f, 0.2f, 0.3f, 1.0f};
    packet.body[8] = {0.50f, 0.32f, 0.3f, 0.7f, 0.3f, 0.4f, 0.5f, 1.0f};
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    ASSERT_TRUE(coordinate(33, 0, out));
    EXPECT_FLOAT_EQ(out[0], 0.45f);
    EXPECT_FLOAT_EQ(out[1], 0.31f);
    EXPECT_FLOAT_EQ(out[2], 0.2f);
    // Visibility is the lower of the two ears, 0.7, and not their mean of 0.8. It is copied and
    // not computed, so it is compared exactly.
    EXPECT_EQ(out[3], 0.7f);
    ASSERT_TRUE(coordinate(33, 2, out));
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    // World y averages to (0.2 + 0.4) / 2 = 0.3, which space 2 returns negated.
    EXPECT_FLOAT_EQ(out[1], -0.3f);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
}

TEST_F(Update, HeadFallsBackToTheNoseWhenAnEarIsNotUsable) {
    orv_packet packet = scene.packet();
    packet.body[0] = {0.45f, 0.2f, 0.05f, 0.8f, 0.0f, 0.6f, 0.0f, 1.0f};
    packet.body[7] = {0.40f, 0.30f, 0.1f, 0.9f, 0.1f, 0.2f, 0.3f, 1.0f};
    // Visibility 0.5 is under the 0.6 limit, so this ear does not count. One usable ear is not
    // enough, and the head takes all four values from the nose.
    packet.body[8] = {0.50f, 0.32f, 0.3f, 0.5f, 0.3f, 0.4f, 0.5f, 1.0f};
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    ASSERT_TRUE(coordinate(33, 0, out));
    EXPECT_EQ(out, (std::array<float, 4>{0.45f, 0.2f, 0.05f, 0.8f}));
}

TEST_F(Update, HeadWithoutDepthOnOneEarIsRefusedInImageSpaceOnly) {
    orv_packet packet = scene.packet();
    // A missing depth does not make the ear unusable, so there is no fallback to the nose. The
    // midpoint has no image depth and space 0 is refused, while the world midpoint is still
    // complete.
    packet.body[7] = {0.40f, 0.30f, nan, 0.9f, 0.1f, 0.2f, 0.3f, 1.0f};
    packet.body[8] = {0.50f, 0.32f, 0.3f, 0.7f, 0.3f, 0.4f, 0.5f, 1.0f};
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    EXPECT_FALSE(coordinate(33, 0, out));
    EXPECT_TRUE(coordinate(33, 1, out));
}

// ---- Hands -------------------------------------------------------------------------------------------------

class Hands : public Update {
protected:
    void SetUp() override {
        // This override replaces the base version, so the null check on the tracker runs only
        // because it is called here.
        Update::SetUp();
        // The left hand is shown first, so record 0 belongs to side 0 and record 1 to side 1, as
        // the tests below assume.
        scene.show_hand(HandSide::left, Gesture::open_palm);
        scene.show_hand(HandSide::right, Gesture::fist);
    }

    // Expects side `side` to answer with hand record `record` of `packet` in every space.
    void expect_hand(unsigned side, const orv_packet& packet, std::size_t record, bool world) const {
        for (unsigned j = 0; j < 21; ++j) {
            const orv_hand_landmark& l = packet.hands[record].landmarks[j];
            std::array<float, 4> out{};
            ASSERT_TRUE(hand_coordinate(side, j, 0, out)) << "landmark " << j;
            // Hand points always report 1 as their fourth value, where body points report
            // visibility.
            EXPECT_EQ(out, (std::array<float, 4>{l.x, l.y, l.z, 1.0f}));
            ASSERT_EQ(hand_coordinate(side, j, 1, out), world);
            // Space 2 is read last on purpose: its values are the ones left in the array for the
            // comparison below, with y negated.
            ASSERT_EQ(hand_coordinate(side, j, 2, out), world);
            if (world) {
                EXPECT_EQ(out, (std::array<float, 4>{l.world_x, -l.world_y, l.world_z, 1.0f}));
            }
        }
    }
};

TEST_F(Hands, EachSideReadsTheHandAssignedToIt) {
    const orv_packet packet = scene.packet();
    ASSERT_EQ(packet.hand_count, 2u);
    ASSERT_EQ(send(packet), 0);
    expect_hand(0, packet, 0, true);
    expect_hand(1, packet, 1, true);
    std::array<float, 4> out{};
    // The helper compares values only in spaces 0 and 2, so this checks separately that space 1
    // keeps the sign of world y.
    ASSERT_TRUE(hand_coordinate(0, 8, 1, out));
    EXPECT_EQ(out[1], packet.hands[0].landmarks[8].world_y);
}

TEST_F(Hands, AnInvalidFirstRecordLeavesItsSlotToTheSecond) {
    orv_packet packet = scene.packet();
    // One bad landmark among the 21 is enough to refuse the whole record, so even landmark 0 of
    // that hand is unreadable. The other record keeps its side.
    packet.hands[0].landmarks[3].x = 16.5f;
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    EXPECT_FALSE(hand_coordinate(0, 0, 0, out));
    expect_hand(1, packet, 1, true);
}

// The world bit is the record's, not the slot's: with the first record refused, the second moves to slot 0
// and keeps its own bit (bit 1), whatever bit 0 says.
TEST_F(Hands, AnInvalidFirstRecordLeavesTheSecondItsWorldBit) {
    // Mask 2 sets only bit 1, the second record's own, so its world points are readable. Mask 1
    // sets only bit 0, so they are not. Reading the bit by slot would swap the two results.
    for (const auto& [mask, world] : {std::pair{2u, true}, std::pair{1u, false}}) {
        scene.advance();
        orv_packet packet = scene.packet();
        packet.hands[0].landmarks[3].x = 16.5f;
        packet.hand_world_mask = mask;
        ASSERT_EQ(send(packet), 0);
        // Adds the mask to any failure reported inside expect_hand, which otherwise could not tell
        // the two rounds apart.
        SCOPED_TRACE(mask);
        expect_hand(1, packet, 1, world);
    }
}

TEST_F(Hands, RecordsBeyondTheCountAreNotRead) {
    orv_packet packet = scene.packet();
    // The packet still contains both hand records, but the count decides how many are looked at.
    packet.hand_count = 0;
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    EXPECT_FALSE(hand_coordinate(0, 0, 0, out));
    EXPECT_FALSE(hand_coordinate(1, 0, 0, out));

    scene.advance();
    packet = scene.packet();
    packet.hand_count = 1;
    // Bit 1 without a second record is not an error. Bit 0 is clear, so the one hand that is read
    // has no world points.
    packet.hand_world_mask = 2;  // the world bit of a record that is not read
    ASSERT_EQ(send(packet), 0);
    expect_hand(0, packet, 0, false);
    EXPECT_FALSE(hand_coordinate(1, 0, 0, out));
}

TEST_F(Hands, TheWorldBitBelongsToItsRecord) {
    orv_packet packet = scene.packet();
    packet.hand_world_mask = 2;
    ASSERT_EQ(send(packet), 0);
    expect_hand(0, packet, 0, false);
    expect_hand(1, packet, 1, true);
}

TEST_F(Hands, NonFiniteWorldPointsKeepTheHandButAreNotReturned) {
    orv_packet packet = scene.packet();
    // Unlike a bad image coordinate, a NaN in the world half does not cost the whole hand.
    // Landmark 4 loses only its world spaces, and its neighbour 5 keeps them.
    packet.hands[0].landmarks[4].world_z = nan;
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    EXPECT_TRUE(hand_coordinate(0, 4, 0, out));
    EXPECT_FALSE(hand_coordinate(0, 4, 1, out));
    EXPECT_FALSE(hand_coordinate(0, 4, 2, out));
    EXPECT_TRUE(hand_coordinate(0, 5, 1, out));
}

TEST_F(Hands, OutOfRangeSelectorsAreRefusedWithoutWriting) {
    ASSERT_EQ(send(scene.packet()), 0);
    std::array<float, 4> out{7, 7, 7, 7};
    // The highest valid selector of each kind, all in one query. The refused calls below go one
    // past each limit in turn: landmark 21, side 2 and space 3.
    EXPECT_TRUE(hand_coordinate(1, 20, 2, out));
    out = {7, 7, 7, 7};
    EXPECT_FALSE(hand_coordinate(1, 21, 0, out));
    EXPECT_FALSE(hand_coordinate(2, 0, 0, out));
    EXPECT_FALSE(hand_coordinate(0, 0, 3, out));
    EXPECT_FALSE(hand_coordinate(static_cast<unsigned>(-1), 0, 0, out));
    EXPECT_EQ(out, (std::array<float, 4>{7, 7, 7, 7}));
    EXPECT_EQ(orv_hand_coordinate(tracker.get(), 0, 0, 0, nullptr), 0);
}

TEST_F(Hands, AHandFarFromBothWristsIsNotAssigned) {
    scene.hide_hands();
    // The hand is in the packet and the packet is accepted, but the position (4.5, -6.0) is too
    // far from either wrist for a side to claim it.
    scene.show_hand_at({4.5f, -6.0f}, scene::hand_shape(Gesture::open_palm));
    const orv_packet packet = scene.packet();
    ASSERT_EQ(packet.hand_count, 1u);
    ASSERT_EQ(send(packet), 0);
    std::array<float, 4> out{};
    EXPECT_FALSE(hand_coordinate(0, 0, 0, out));
    EXPECT_FALSE(hand_coordinate(1, 0, 0, out));
}

TEST_F(Hands, ARefusedPacketForgetsTheHands) {
    ASSERT_EQ(send(scene.packet()), 0);
    orv_packet packet = scene.packet();
    // Only the header is at fault. The hands from the packet before must be gone as well, not just
    // the ones that were refused.
    packet.hand_count = 3;
    ASSERT_EQ(send(packet), -1);
    std::array<float, 4> out{};
    EXPECT_FALSE(hand_coordinate(0, 0, 0, out));
    EXPECT_FALSE(hand_coordinate(1, 0, 0, out));
}

}  // namespace
}  // namespace orv::test
