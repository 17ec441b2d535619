#include "host/pictures/timeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::host {
namespace {

TimelineFrame frame(std::int64_t t, bool engaged, std::size_t step, std::vector<std::size_t> events = {}) {
    return TimelineFrame{t, true, true, std::move(events), 0, {TimelineInput{false, engaged, false, step}}};
}

TEST(Timeline, StalledStepIsTheFurthestReachedAfterTheLastEvent) {
    std::vector<TimelineFrame> frames{frame(0, false, 0), frame(33, true, 0), frame(66, true, 2), frame(99, false, 2)};
    EXPECT_EQ(stalled_step(frames, 0), 3u);
    frames.push_back(frame(132, false, 0, {0}));
    EXPECT_EQ(stalled_step(frames, 0), 1u);
    frames.push_back(frame(165, true, 1));
    EXPECT_EQ(stalled_step(frames, 0), 2u);
    EXPECT_EQ(stalled_step({}, 0), 1u);
}

TEST(Timeline, EventsOfOtherInputsDoNotResetTheStall) {
    std::vector<TimelineFrame> frames{frame(0, true, 1)};
    frames.push_back(frame(33, false, 1, {1}));
    EXPECT_EQ(stalled_step(frames, 0), 2u);
}

TEST(Timeline, AnEmptyReplayStillDrawsAValidDocument) {
    Configuration configuration;
    configuration.inputs.resize(1);
    configuration.inputs[0].id = "a<b";
    const std::string svg = draw_timeline(configuration, {}, "empty");
    EXPECT_NE(svg.find("data-input=\"a&lt;b\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace orv::host
