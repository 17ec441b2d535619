#include "host/session/lead_in.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace orv::host::test {
namespace {

Session frames_at(std::initializer_list<std::int64_t> times) {
    Session session;
    std::uint64_t sequence = 7;
    for (std::int64_t t : times) {
        orv_packet p{};
        p.timestamp_ms = t;
        p.sequence = sequence++;
        session.frames.push_back({p, 0});
    }
    return session;
}

TEST(LeadIn, CopiesTheFirstFrameAtTheSessionsSpacing) {
    const LeadIn plan = with_lead_in(frames_at({100, 300, 500}), 500);  // three copies cover 500 ms at 200
    ASSERT_EQ(plan.packets.size(), 6u);
    EXPECT_EQ(plan.offset_ms, 600);
    const std::int64_t times[] = {100, 300, 500, 700, 900, 1100};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(plan.packets[k].timestamp_ms, times[k]) << k;
        EXPECT_EQ(plan.packets[k].sequence, 7 + k) << k;
    }
}

TEST(LeadIn, NoLeadInLeavesTheSessionAlone) {
    const LeadIn plan = with_lead_in(frames_at({0, 33}), 0);
    EXPECT_EQ(plan.packets.size(), 2u);
    EXPECT_EQ(plan.offset_ms, 0);
}

TEST(LeadIn, TimesThatWouldOverflowAreRefused) {
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(with_lead_in(frames_at({0, top}), 1), std::runtime_error);
    EXPECT_THROW(with_lead_in(frames_at({top - 10, top - 5}), 100), std::runtime_error);
    EXPECT_EQ(with_lead_in(frames_at({top - 10, top - 5}), 0).packets.size(), 2u);
}

}  // namespace
}  // namespace orv::host::test
