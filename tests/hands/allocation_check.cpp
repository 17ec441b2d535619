// Counts heap allocations around the hand observations; lives in its own executable because it
// replaces the global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hand_scene.hpp"
#include "hands/fingers.hpp"

namespace {
std::atomic<long> allocations{0};
int* volatile sink = nullptr;
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orv {
namespace {

TEST(HandObservationsAllocation, NonePerFrame) {
    const Frame body = test::hand_body();
    hands::Frame two = test::hands_of(body, {test::open_hand(0.64f, 0.55f), test::open_hand(0.36f, 0.55f)});
    hands::Frame same_side = test::hands_of(body, {test::open_hand(0.36f, 0.55f), test::open_hand(0.35f, 0.56f)});
    float checksum = 0.0f;

    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        two.hands[0].image[8].x += 0.0001f;
        checksum += hands::hand_observations(two, body).fingers[0][1].value;
        checksum += hands::hand_observations(same_side, body).contacts[1].ratio;
        checksum += hands::finger_observations(two, body)[1][4].value;
    }
    const long after = allocations.load();

    EXPECT_EQ(after - before, 0);
    EXPECT_GT(checksum, 0.0f);
    // The counter itself works.
    sink = new int(1);
    delete sink;
    EXPECT_EQ(allocations.load(), after + 1);
}

}  // namespace
}  // namespace orv
