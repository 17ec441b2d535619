// Picture of a replay over time: a band for tracking and calibration (with what the person should do), one
// lane per input with the step it waited on, its attempts and why they ended, the spans where it was active,
// cooling down or waiting for release, its events, the gesture controls, a lane per hand, and with a
// profile's pointer where it went and its buttons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/model.hpp"
#include "host/driver/explain.hpp"
#include "host/profile/profile.hpp"

namespace orv::host {

// Where one input stood after a frame.
struct TimelineInput {
    bool active = false;
    bool engaged = false;   // an attempt is running
    bool mirrored = false;  // the mirror image of the body is the one getting there
    std::size_t step = 0;   // the step it waits on, 0-based
    InputState state = InputState::idle;
    std::string ended = {};    // at the frame where an attempt failed: why, in words
    std::string waiting = {};  // while waiting for release: the regions still occupied, in words
    std::int64_t hold_left_ms = -1;  // while the step's pose is held: the hold time left; -1 otherwise
};

// What a profile's pointer did in one frame, as its output received it.
struct TimelinePointer {
    bool placed = false;  // the pointer has a position
    bool frozen = true;   // it does not follow the body
    double x = 0.5;       // fractions of the screen from its top left corner
    double y = 0.5;
    std::string why = "waiting";  // why it is frozen, in words
    double dwell_progress = 0.0;  // 0 to 1 towards a dwell click
    bool dwell_clicked = false;   // the dwell clicked in this frame
    std::vector<std::pair<PointerButton, bool>> buttons = {};  // downs (true) and ups, in order
    std::vector<int> scrolls = {};                              // wheel lines, positive downwards
};

// One frame of a replay, as the host saw it after feeding it.
struct TimelineFrame {
    std::int64_t t_ms = 0;
    bool tracked = false;     // the grid follows the shoulders
    bool calibrated = false;  // the user has been measured
    std::vector<std::size_t> events;  // inputs that fired in this frame
    std::uint32_t controls = 0;       // bit 0 restart, 1 recalibrate, 2 record toggle
    std::vector<TimelineInput> inputs;
    TrackingState tracking = TrackingState::tracking;  // why the grid does (not) follow the body
    std::array<std::string, 2> hands = {};  // left, right: hand_words of what the hand shows; "" for no hand
    std::optional<TimelinePointer> pointer = {};  // with a profile's pointer
};

// The furthest step (1-based) an input reached after its last event: the step it stalled on. 1 when it
// never got past its first step. Frames before the last event do not count.
std::size_t stalled_step(const std::vector<TimelineFrame>& frames, std::size_t input);

// The timeline as an SVG document. Marks and spans carry data-* attributes: data-t-ms on events, controls
// and attempt ends (data-reason), data-from-ms and data-to-ms on spans (step, active, cooldown, release), data-step on step spans, data-stalled-step on lanes;
// the time axis maps t to data-left + (t - data-t0) * data-px-per-ms. Frames with a pointer add its lanes:
// the path of x and of y (polylines, one per stretch it followed, value v at data-top + v * data-height),
// the spans it was frozen (data-reason), and its clicks, held buttons (data-button), scrolls (data-lines)
// and dwells (data-clicked).
std::string draw_timeline(const Configuration& configuration, const std::vector<TimelineFrame>& frames,
                          const std::string& caption);

}  // namespace orv::host
