// The pointer of a profile, frame by frame: its source point in the live or calibrated grid, smoothed,
// mapped onto the screen (absolute or joystick), frozen while tracking is lost, not calibrated or paused;
// clicks, drags and scrolls from the inputs' events and activity, and the dwell click. It allocates
// nothing per frame: the output receives each move and button as it happens.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/pointer/one_euro.hpp"
#include "host/pointer/pointer_output.hpp"
#include "host/profile/profile.hpp"

namespace orv::host {

// Where the pointer stands after a frame, as a page would show it.
struct PointerState {
    bool placed = false;  // the pointer has a position
    bool frozen = true;   // it does not follow the body now
    double x = 0.5;
    double y = 0.5;
    double dwell_progress = 0.0;  // 0 to 1 while the pointer stays still towards a dwell click
    bool dwell_clicked = false;   // the last frame's dwell clicked
    // Why it is frozen: "waiting" (no frame yet), "tracking lost", "not calibrated", "paused", "not seen"
    // (the source point is not in the frame); empty while it follows.
    const char* why = "waiting";
};

class Pointer {
public:
    Pointer(const PointerSettings& settings, PointerOutput& output);
    // Every held button comes up.
    ~Pointer();
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // Acts on one frame the driver reported (`driver.last()`), at time `t_ms` on the host's clock.
    void update(const Driver& driver, std::int64_t t_ms) noexcept;
    // Brings every held button up (stop, page closed, configuration swapped) and forgets the dwell.
    void release(std::int64_t t_ms) noexcept;
    const PointerState& state() const noexcept { return state_; }

private:
    bool source_point(const Driver& driver, double& gx, double& gy) const noexcept;
    void freeze() noexcept;
    void buttons(const FrameReport& report, std::int64_t t_ms) noexcept;
    void dwell(std::int64_t t_ms) noexcept;
    void press(std::int64_t t_ms, PointerButton button, bool down) noexcept;

    PointerSettings settings_;
    PointerOutput& output_;
    OneEuroFilter filter_x_;
    OneEuroFilter filter_y_;
    PointerState state_;
    std::int64_t last_ms_ = -1;
    bool following_ = false;  // the last frame moved the pointer
    bool paused_ = false;
    double rest_x_ = 0.0;
    double rest_y_ = 0.0;
    std::array<bool, 3> down_{};      // buttons held down, by PointerButton
    std::vector<bool> holding_;       // per click binding: its hold is down
    bool dwell_anchored_ = false;  // a stay's place is set (not yet after appearing or a freeze)
    bool dwell_armed_ = false;
    double dwell_x_ = 0.0;
    double dwell_y_ = 0.0;
    std::int64_t dwell_since_ms_ = 0;
};

}  // namespace orv::host
