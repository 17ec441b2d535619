// The One Euro filter: steady on a jittering point, quick to follow a step.
#include "host/pointer/one_euro.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orv::host::test {
namespace {

TEST(OneEuro, TheFirstSamplePassesAndAStepIsReachedQuicklyWithTheDefaults) {
    OneEuroFilter filter;
    EXPECT_EQ(filter.filter(3.0, 0.0), 3.0);
    int frames = 0;
    double y = 3.0;
    while (std::fabs(y - 4.0) > 0.1 && frames < 300) {  // a one-cell step at 30 frames per second
        y = filter.filter(4.0, 1.0 / 30.0);
        ++frames;
    }
    EXPECT_LE(frames, 15);
    filter.reset();
    EXPECT_EQ(filter.filter(-1.0, 1.0 / 30.0), -1.0);
}

TEST(OneEuro, JitterAtRestIsSmoothedMoreThanAPlainFollowerWould) {
    OneEuroFilter filter;
    double spread = 0.0;
    for (int k = 0; k < 300; ++k) {
        const double jitter = (k % 2 == 0 ? 0.05 : -0.05);  // a tenth of a cell, frame to frame
        const double y = filter.filter(jitter, 1.0 / 30.0);
        if (k > 30) spread = std::max(spread, std::fabs(y));
    }
    EXPECT_LT(spread, 0.02);
}

}  // namespace
}  // namespace orv::host::test
