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

// A pointer frame: following at x (frozen when why is given), with the buttons its output received.
TimelineFrame pointer_frame(std::int64_t t, double x, std::vector<std::pair<PointerButton, bool>> buttons = {},
                            const char* why = nullptr) {
    TimelineFrame f = frame(t, false, 0);
    TimelinePointer& p = f.pointer.emplace();
    p.placed = true;
    p.frozen = why != nullptr;
    p.why = why != nullptr ? why : "";
    p.x = x;
    p.buttons = std::move(buttons);
    return f;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Marks the command-line test cannot reach with a motion script: a double click is one mark of two clicks,
// a button still held when the replay ends is held to its end, a freeze splits the path in two.
TEST(Timeline, ThePointersDoubleClicksHeldButtonsAndFreezesAreDrawnAsTheyHappened) {
    Configuration configuration;
    configuration.inputs.resize(1);
    configuration.inputs[0].id = "a";
    using B = PointerButton;
    const std::vector<TimelineFrame> frames{
        pointer_frame(0, 0.1),
        pointer_frame(100, 0.2, {{B::left, true}, {B::left, false}, {B::left, true}, {B::left, false}}),
        pointer_frame(200, 0.3, {{B::right, true}}),
        pointer_frame(300, 0.3, {}, "paused"),
        pointer_frame(400, 0.4, {{B::middle, true}}),
        pointer_frame(500, 0.5, {{B::middle, false}})};
    const std::string svg = draw_timeline(configuration, frames, "pointer");
    EXPECT_EQ(count(svg, "class=\"pointer-click\""), 1u);
    EXPECT_NE(svg.find(R"(class="pointer-click" data-button="left" data-t-ms="100" data-clicks="2")"), std::string::npos);
    EXPECT_NE(svg.find(R"(data-button="middle" data-from-ms="400" data-to-ms="500")"), std::string::npos);
    // The replay ends after its last frame, one frame spacing later: the right button comes up then.
    EXPECT_NE(svg.find(R"(data-button="right" data-from-ms="200" data-to-ms="600")"), std::string::npos);
    EXPECT_NE(svg.find(R"(class="pointer-frozen" data-reason="paused" data-from-ms="300" data-to-ms="400")"),
              std::string::npos);
    EXPECT_EQ(count(svg, "class=\"pointer-path\" data-from-ms=\"0\" data-to-ms=\"200\""), 2u);  // x and y
    EXPECT_EQ(count(svg, "class=\"pointer-path\" data-from-ms=\"400\" data-to-ms=\"500\""), 2u);
    // Without a pointer, no pointer lanes.
    EXPECT_EQ(draw_timeline(configuration, {frame(0, false, 0)}, "none").find("pointer"), std::string::npos);
}

}  // namespace
}  // namespace orv::host
