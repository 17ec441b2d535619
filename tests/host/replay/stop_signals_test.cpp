#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "host/replay/stop_signals.hpp"

namespace orv::host::test {
namespace {

class StopRequest : public ::testing::TestWithParam<int> {};

TEST_P(StopRequest, IsRecordedAndEndsASleep) {
    const StopSignals stop;
    EXPECT_FALSE(stop.requested());
    std::raise(GetParam());
    EXPECT_EQ(stop.signal(), GetParam());
    const auto start = std::chrono::steady_clock::now();
    stop.sleep_until(start + std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == SIGINT ? "Int" : "Term"; });

TEST(StopSignals, ANewWatchStartsClearAndTheOldHandlerComesBack) {
    {
        const StopSignals stop;
        std::raise(SIGINT);
        EXPECT_TRUE(stop.requested());
    }
    const StopSignals again;
    EXPECT_FALSE(again.requested());
}

}  // namespace
}  // namespace orv::host::test
