/*
 * Drives GestureControls with synthetic frames and checks which control bits each update returns.
 * Most scenarios are timelines: runs of alike frames are expanded by time stamp, turned into
 * finger and contact observations by one helper, and fed in order to a single controls object
 * whose state carries over from run to run. The expected result is the full list of firing times
 * and bits. Three further tests look at the public state directly: its starting values, its
 * changes through hold, firing and release, and the end of the pause close to the largest time
 * stamp.
 */
#include "session/controls.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// What one side's hand shows in a frame; `hidden` leaves the fingers unobserved.
enum class Shown { nothing, thumb, v, ok, open_palm, fist, hidden };

// Writes one hand into the frame and leaves the other untouched. Side 0 is the left hand and side
// 1 the right, as the timeline test passes them.
void show(Frame& frame, std::size_t side, Shown shown) {
    // Half-way values fit no gesture but are written with full confidence, so `nothing` is an
    // observed miss, whereas `hidden` is no observation at all.
    std::array<float, 5> values{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    HandContact contact{};
    switch (shown) {
        case Shown::nothing: break;
        case Shown::thumb: values = {1, 0, 0, 0, 0}; break;
        case Shown::v: values = {0, 1, 1, 0, 0}; break;
        // The fingers equal those of open_palm; only the contact, ratio 0.1 at confidence 1, tells
        // the two apart.
        case Shown::ok: values = {1, 1, 1, 1, 1}; contact = {0.1f, 1.0f}; break;
        case Shown::open_palm: values = {1, 1, 1, 1, 1}; break;
        case Shown::fist: values = {0, 0, 0, 0, 0}; break;
        // Returning early keeps whatever the frame already held, so `hidden` works only on a frame
        // whose fingers for this side have not been filled in.
        case Shown::hidden: return;
    }
    for (std::size_t f = 0; f < finger_count; ++f) frame.fingers[side][f] = {values[f], 1.0f};
    frame.contacts[side] = contact;
}

// Frames from `from` to `to` (both included) every `step` ms, all alike.
struct Frames {
    std::int64_t from;
    // Reached only when the distance from `from` is a multiple of `step`: 0 to 2404 by 601 gives
    // 0, 601, 1202, 1803 and 2404.
    std::int64_t to;
    Shown left;
    Shown right;
    // Bit mask of occupied hands passed to update; 0b01 suspends the controls bound to the left
    // hand and leaves those on the right running.
    std::uint32_t busy = 0;
    // Must be positive, or the loop over the run would not end. With 50, a hold of 250 ms
    // completes on the sixth frame.
    std::int64_t step = 50;
};

// One scenario: three bindings, the hold time, the frames to feed and the results to expect. Runs
// are fed in the order listed, and their times may go backwards on purpose.
struct ControlsCase {
    const char* name;
    ControlBinding restart;
    ControlBinding recalibrate;
    ControlBinding record_toggle;
    // The bound is inclusive: for a hold that starts at 0 with 250 here, the frame at 249 gives
    // nothing and the one at 250 fires.
    std::int32_t validation_ms;
    std::vector<Frames> timeline;
    std::vector<std::pair<std::int64_t, std::uint32_t>> fired;  // every frame with a non-zero result
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// output instead of the raw bytes of the struct.
void PrintTo(const ControlsCase& c, std::ostream* os) { *os << c.name; }

class ControlsTimeline : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(ControlsTimeline, FiresExactlyAtTheExpectedFrames) {
    const ControlsCase& c = GetParam();
    Configuration configuration;
    configuration.restart = c.restart;
    configuration.recalibrate = c.recalibrate;
    configuration.record_toggle = c.record_toggle;
    configuration.validation_ms = c.validation_ms;
    // Built once per case and kept for all runs, since holds, releases and pauses stretch across
    // run borders.
    GestureControls controls(configuration);

    std::vector<std::pair<std::int64_t, std::uint32_t>> fired;
    for (const Frames& run : c.timeline) {
        for (std::int64_t t = run.from; t <= run.to; t += run.step) {
            // A new frame for each time stamp, so that fingers from the previous step cannot show
            // through when a side is `hidden`.
            Frame frame;
            frame.timestamp_ms = t;
            show(frame, 0, run.left);
            show(frame, 1, run.right);
            // Zero results are dropped, so the comparison below fails on a missing firing, an
            // extra one, a shifted time or a wrong bit.
            if (const std::uint32_t bits = controls.update(frame, run.busy); bits != 0) fired.emplace_back(t, bits);
        }
    }
    EXPECT_EQ(fired, c.fired);
}

// Gesture::none matches no hand, so a control with this binding cannot fire whatever is shown.
constexpr ControlBinding unbound{Gesture::none, HandSide::left};
constexpr ControlBinding left_open{Gesture::open_palm, HandSide::left};
constexpr ControlBinding right_open{Gesture::open_palm, HandSide::right};
constexpr ControlBinding right_fist{Gesture::fist, HandSide::right};
constexpr ControlBinding right_ok{Gesture::ok, HandSide::right};
constexpr ControlBinding left_thumb{Gesture::thumb, HandSide::left};

// Short names that keep the timelines below readable.
constexpr Shown open = Shown::open_palm;
constexpr Shown nothing = Shown::nothing;
constexpr Shown hidden = Shown::hidden;

// Timings behind the less obvious cases: a hidden frame at 200 drops the hold begun at 0, so it
// restarts at 250 and fires at 500. A firing at 250 pauses the controls until 1250, and a hold
// counted from there completes at 1500. Controls that complete in the same frame fire together,
// even two bound to the same hand and gesture, and their bits are combined. A gap of 500 ms keeps
// a hold, while gaps of 601 ms restart it each time and nothing fires. With a hold time of 100, a
// `v` at 100 moves the thumb's start to 150 and the firing to 250.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsTimeline,
    ::testing::Values(
        ControlsCase{"validation_boundary", left_open, unbound, unbound, 250,
                     {{0, 200, open, nothing, 0, 100}, {249, 249, open, nothing}, {250, 250, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"unobservable_frame_restarts_count", left_open, unbound, unbound, 250,
                     {{0, 100, open, nothing, 0, 100}, {200, 200, hidden, nothing}, {250, 600, open, nothing}},
                     {{500, restart_fired}}},
        ControlsCase{"fires_once_per_showing", left_open, unbound, unbound, 250,
                     {{0, 3000, open, nothing}},
                     {{250, restart_fired}}},
        // Missed from 1000: released at 1150, blocked until 1250, fires again after a new 250 ms hold.
        ControlsCase{"rearms_after_release", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing}, {1000, 1150, nothing, nothing}, {1200, 2000, open, nothing}},
                     {{250, restart_fired}, {1500, restart_fired}}},
        ControlsCase{"miss_of_149_ms_does_not_rearm", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing}, {1000, 1149, nothing, nothing, 0, 149}, {1200, 2500, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"miss_of_150_ms_rearms", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing}, {1000, 1150, nothing, nothing, 0, 150}, {1200, 2500, open, nothing}},
                     {{250, restart_fired}, {1500, restart_fired}}},
        // Right fist held from 100: restart fires first, so recalibrate waits for the pause to end.
        ControlsCase{"pause_after_firing_spans_controls", left_open, right_fist, unbound, 250,
                     {{0, 50, open, nothing}, {100, 2000, open, Shown::fist}},
                     {{250, restart_fired}, {1500, recalibrate_fired}}},
        ControlsCase{"two_controls_fire_in_one_frame", left_open, right_fist, left_open, 250,
                     {{0, 400, open, Shown::fist}},
                     {{250, restart_fired | recalibrate_fired | record_toggle_fired}}},
        ControlsCase{"gap_of_500_ms_keeps_the_hold", left_open, unbound, unbound, 250,
                     {{0, 500, open, nothing, 0, 500}},
                     {{500, restart_fired}}},
        ControlsCase{"gap_over_500_ms_restarts_every_hold", left_open, unbound, unbound, 250,
                     {{0, 2404, open, nothing, 0, 601}},
                     {}},
        // Repeated and earlier time stamps are ignored: the hold starts at 300, not at 240.
        ControlsCase{"same_time_and_earlier_frames_ignored", left_open, unbound, unbound, 250,
                     {{0, 0, open, nothing},
                      {250, 250, hidden, nothing},
                      {240, 240, open, nothing},
                      {250, 250, open, nothing},
                      {300, 600, open, nothing}},
                     {{550, restart_fired}}},
        ControlsCase{"busy_left_hand_suspends_only_left_controls", left_open, right_open, unbound, 250,
                     {{0, 1000, open, open, 0b01}},
                     {{250, recalibrate_fired}}},
        ControlsCase{"busy_frame_restarts_the_hold", left_open, unbound, unbound, 250,
                     {{0, 150, open, nothing}, {200, 200, open, nothing, 0b01}, {250, 600, open, nothing}},
                     {{500, restart_fired}}},
        ControlsCase{"unbound_controls_never_fire", unbound, unbound, unbound, 250,
                     {{0, 2000, open, nothing}, {2050, 4000, nothing, nothing}},
                     {}},
        ControlsCase{"ok_needs_the_contact", right_ok, unbound, unbound, 250,
                     {{0, 500, nothing, open}, {550, 1000, nothing, Shown::ok}},
                     {{800, restart_fired}}},
        ControlsCase{"other_gesture_is_a_miss", left_thumb, unbound, unbound, 100,
                     {{0, 50, Shown::thumb, nothing}, {100, 100, Shown::v, nothing}, {150, 300, Shown::thumb, nothing}},
                     {{250, restart_fired}}},
        // Resets of the times leave `fired` set, so none of them re-arms the control.
        ControlsCase{"fired_survives_unobservable_frames", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing}, {1000, 1300, hidden, nothing}, {1350, 2500, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"fired_survives_a_stale_gap", left_open, unbound, unbound, 250,
                     {{0, 400, open, nothing}, {1000, 2500, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"fired_survives_a_busy_hand", left_open, unbound, unbound, 250,
                     {{0, 400, open, nothing}, {450, 1300, open, nothing, 0b01}, {1350, 2500, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"ok_losing_the_contact_is_not_a_miss", right_ok, unbound, unbound, 250,
                     {{0, 400, nothing, Shown::ok}, {450, 700, nothing, open}, {750, 2000, nothing, Shown::ok}},
                     {{250, restart_fired}}},
        // A reset restarts the release: misses at 1000 and from 1150 never add up to 150 ms.
        ControlsCase{"unobservable_frame_restarts_the_release", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing},
                      {1000, 1000, nothing, nothing},
                      {1100, 1100, hidden, nothing},
                      {1150, 1250, nothing, nothing},
                      {1300, 2500, open, nothing}},
                     {{250, restart_fired}}},
        ControlsCase{"stale_gap_restarts_the_release", left_open, unbound, unbound, 250,
                     {{0, 950, open, nothing},
                      {1000, 1100, nothing, nothing},
                      {1700, 1800, nothing, nothing, 0, 100},
                      {1850, 3000, open, nothing}},
                     {{250, restart_fired}}}),
    [](const ::testing::TestParamInfo<ControlsCase>& param) { return std::string(param.param.name); });

// Uses values unlike the other tests' bindings and hold time, so that a member left at some
// default instead of being copied from the configuration would be noticed.
TEST(GestureControls, StartsFromTheConfigurationIdleAndUnblocked) {
    Configuration configuration;
    configuration.restart = {Gesture::v, HandSide::right};
    configuration.recalibrate = {Gesture::fist, HandSide::left};
    configuration.record_toggle = {Gesture::ok, HandSide::right};
    configuration.validation_ms = 400;
    const GestureControls controls(configuration);
    EXPECT_EQ(controls.restart, configuration.restart);
    EXPECT_EQ(controls.recalibrate, configuration.recalibrate);
    EXPECT_EQ(controls.record_toggle, configuration.record_toggle);
    EXPECT_EQ(controls.validation_ms, 400);
    EXPECT_EQ(controls.post_gesture_delay_ms, 1000);
    // A negative start lets a first frame at time 0 count as new; frames at or before the last
    // time stamp are ignored.
    EXPECT_LT(controls.last_frame_ms, 0);
    // Anything above 0 would hold back gestures in the first frames of a session that starts at
    // time 0.
    EXPECT_LE(controls.blocked_until_ms, 0);
    for (const ControlState& s : controls.states) {
        // -1 stands for "not running", because 0 is a valid time stamp for a hold or a release to
        // begin.
        EXPECT_EQ(s.held_since_ms, -1);
        EXPECT_EQ(s.absent_since_ms, -1);
        EXPECT_FALSE(s.fired);
    }
}

// Walks one control through its cycle and checks the fields after each step. The hold time is left
// at the configuration's default, so the firing at 260 depends on that default being at most 250
// ms.
TEST(GestureControls, StatesFollowHoldFireReleaseAndBlock) {
    Configuration configuration;
    configuration.restart = left_open;
    GestureControls controls(configuration);
    Frame frame;
    show(frame, 0, open);
    // Reuses the same frame and changes only its time, so the hand shown last stays in place until
    // show is called again.
    const auto at = [&](std::int64_t t) {
        frame.timestamp_ms = t;
        return controls.update(frame, 0);
    };
    controls.post_gesture_delay_ms = 500;  // the pause is always 1000 ms
    EXPECT_EQ(at(10), 0u);
    EXPECT_EQ(controls.states[0].held_since_ms, 10);
    EXPECT_EQ(at(260), restart_fired);
    EXPECT_TRUE(controls.states[0].fired);
    // 260 + 1000, not 260 + 500: the value written to post_gesture_delay_ms above has no effect on
    // the pause.
    EXPECT_EQ(controls.blocked_until_ms, 1260);
    EXPECT_EQ(at(300), 0u);
    // The palm is still up at 300, but no hold is counted during the pause.
    EXPECT_EQ(controls.states[0].held_since_ms, -1);
    // Overwrites the palm with observed half-way fingers, which starts the release at the next
    // update.
    show(frame, 0, nothing);
    EXPECT_EQ(at(350), 0u);
    EXPECT_EQ(controls.states[0].absent_since_ms, 350);
    EXPECT_EQ(at(500), 0u);
    // 500 - 350 is the 150 ms a release needs. It re-arms the control although the pause still
    // runs until 1260, so release and pause are tracked separately.
    EXPECT_FALSE(controls.states[0].fired);
    EXPECT_EQ(controls.last_frame_ms, 500);
}

// The hold runs from latest - 300 to latest - 50, exactly 250 ms. Adding the 1000 ms pause to the
// firing time would exceed the 64-bit range, which is undefined behaviour for signed integers, so
// the end of the pause must stop at the largest value.
TEST(GestureControls, PauseEndsAtTheLastTimeStampNearTheEndOfTime) {
    Configuration configuration;
    configuration.restart = left_open;
    GestureControls controls(configuration);
    Frame frame;
    show(frame, 0, open);
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    frame.timestamp_ms = latest - 300;
    EXPECT_EQ(controls.update(frame, 0), 0u);
    frame.timestamp_ms = latest - 50;
    EXPECT_EQ(controls.update(frame, 0), restart_fired);
    EXPECT_EQ(controls.blocked_until_ms, latest);
}

}  // namespace
}  // namespace orv
