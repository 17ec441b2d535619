// Counts heap allocations around the hand observations; lives in its own executable because it
// replaces the global allocation functions.
#include <gtest/gtest.h>

#include "hand_scene.hpp"
#include "hands/fingers.hpp"
#include "support/allocation_counter.hpp"

namespace {
int* volatile sink = nullptr;
}  // namespace

namespace orv {
namespace {

TEST(HandObservationsAllocation, NonePerFrame) {
    const Frame body = test::hand_body();
    hands::Frame two = test::hands_of(body, {test::open_hand(0.64f, 0.55f), test::open_hand(0.36f, 0.55f)});
    hands::Frame same_side = test::hands_of(body, {test::open_hand(0.36f, 0.55f), test::open_hand(0.35f, 0.56f)});
    float checksum = 0.0f;

    const long before = orv::test::heap_allocations();
    for (int i = 0; i < 100; ++i) {
        two.hands[0].image[8].x += 0.0001f;
        checksum += hands::hand_observations(two, body).fingers[0][1].value;
        checksum += hands::hand_observations(same_side, body).contacts[1].ratio;
        checksum += hands::finger_observations(two, body)[1][4].value;
    }
    const long after = orv::test::heap_allocations();

    EXPECT_EQ(after - before, 0);
    EXPECT_GT(checksum, 0.0f);
    // The counter itself works.
    sink = new int(1);
    delete sink;
    EXPECT_EQ(orv::test::heap_allocations(), after + 1);
}

}  // namespace
}  // namespace orv
