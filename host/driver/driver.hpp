// The host's per-frame path: one packet at a time into the library's tracker (the one the C interface
// wraps), and back out what a host needs to act and to draw: events, activity, gesture controls, tracking
// and calibration, and the step each input waits on, all read from the engine that recognised the frame.
// Every command that feeds frames (replay, live, keys, timelines) goes through here, so a frame takes the
// same road wherever it comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "engine/engine.hpp"
#include "host/driver/explain.hpp"
#include "orv.h"
#include "session/controls.hpp"
#include "tracker/tracker.hpp"

namespace orv::host {

// One event of a frame; the texts stay valid until the configuration is reloaded.
struct DriverEvent {
    std::size_t input = 0;
    std::string_view id;
    std::string_view action;
};

// Where one input stands after a frame, as its further advanced side sees it.
struct InputView {
    bool active = false;
    bool engaged = false;        // an attempt is running
    bool mirrored = false;       // the side shown is the mirror image of the body
    std::size_t step = 0;        // the step it waits on, 0-based
    std::size_t step_count = 0;  // steps of the input
};

struct FrameReport {
    std::int64_t t_ms = 0;
    bool accepted = false;        // false: the tracker ignored the frame (time or sequence did not grow)
    bool tracked = false;         // both shoulders seen, the grid follows the body
    bool calibrated = false;      // the user's size has been measured
    float calibration_progress = 0.0f;  // 0 to 1 while standing still to calibrate
    std::vector<DriverEvent> events;
    std::vector<std::size_t> activity_changes;  // inputs whose activity changed with this frame
    std::uint32_t controls = 0;                 // restart_fired, recalibrate_fired, record_toggle_fired bits
    std::vector<InputView> inputs;
    // Why each input is where it is, and why tracking and calibration are where they are (explain.hpp).
    std::vector<InputExplanation> explanations;
    TrackingExplanation tracking_state;
};

// Names of the gesture controls by bit, as the tools print them.
inline constexpr const char* control_names[] = {"restart", "recalibrate", "record_toggle"};

class Driver {
public:
    // Throws std::runtime_error "<source>: <library message>" when the configuration is refused.
    Driver(std::string source, const std::string& config_text);

    // Feeds one packet and acts on the gesture controls as a host does (restart drops attempts,
    // recalibrate measures the user again). Throws std::runtime_error with the library's message when the
    // tracker refuses the packet; the report then describes nothing.
    const FrameReport& feed(const orv_packet& packet);

    // Replaces the configuration as orv_load does; on failure throws and keeps the current one.
    void reload(const std::string& config_text);
    // Drops running attempts; with recalibrate also the calibration.
    void reset(bool recalibrate);

    const Configuration& configuration() const noexcept { return tracker_->configuration(); }
    // The engine that recognised the frames: grid, calibration and step state for drawing.
    const Engine& engine() const noexcept { return tracker_->engine(); }
    const FrameReport& last() const noexcept { return report_; }
    const Tracker& tracker() const noexcept { return *tracker_; }
    const std::string& source() const noexcept { return source_; }

private:
    void adopt();

    std::string source_;
    std::unique_ptr<Tracker> tracker_;
    GestureControls controls_;
    bool has_controls_ = false;
    std::vector<std::uint8_t> active_;
    std::vector<std::size_t> fired_;
    ExplainScratch explain_scratch_;
    FrameReport report_;
};

}  // namespace orv::host
