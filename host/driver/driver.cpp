#include "host/driver/driver.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "config/configuration.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/session/input_file.hpp"

namespace orv::host {
namespace {

InputView view_of(const Engine& engine, std::size_t input, bool active) {
    // The side further along explains the input best: the one engaged, then the one on a later step.
    const CandidateState seen = engine.candidate_state(input, 0);
    bool mirror_ahead = false;
    if (engine.configuration().inputs[input].mirror) {
        const CandidateState mirror = engine.candidate_state(input, 1);
        mirror_ahead = (mirror.engaged && !seen.engaged) || (mirror.engaged == seen.engaged && mirror.step > seen.step) ||
                       (mirror.active && !seen.active);
        if (mirror_ahead) return InputView{active, mirror.engaged, true, mirror.step, mirror.step_count};
    }
    return InputView{active, seen.engaged, false, seen.step, seen.step_count};
}

}  // namespace

Driver::Driver(std::string source, const std::string& config_text) : source_(std::move(source)) {
    tracker_ = std::make_unique<Tracker>(configured_engine(input_name(source_), config_text));
    adopt();
}

void Driver::adopt() {
    const Configuration& configuration = tracker_->configuration();
    controls_ = GestureControls(configuration);
    has_controls_ = configuration.restart.gesture != Gesture::none ||
                    configuration.recalibrate.gesture != Gesture::none ||
                    configuration.record_toggle.gesture != Gesture::none;
    const std::size_t n = configuration.inputs.size();
    active_.assign(n, 0);
    report_ = FrameReport{};
    fired_.reserve(2 * n);
    report_.events.reserve(2 * n);
    report_.activity_changes.reserve(n);
    report_.inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) report_.inputs[i].step_count = configuration.inputs[i].steps.size();
}

void Driver::reload(const std::string& config_text) {
    if (config_text.find('\0') != std::string::npos) {
        throw std::runtime_error(source_ + ": configuration contains a zero byte");
    }
    // The new engine is complete before anything of the current one is touched.
    tracker_->load(configured_engine(source_, config_text));
    adopt();
}

void Driver::reset(bool recalibrate) { tracker_->reset(recalibrate); }

const FrameReport& Driver::feed(const orv_packet& packet) {
    FrameReport& report = report_;
    report.t_ms = packet.timestamp_ms;
    report.events.clear();
    report.activity_changes.clear();
    report.controls = 0;
    report.accepted = false;

    Tracker& tracker = *tracker_;
    const Engine& engine = tracker.engine();
    const std::int64_t before = engine.grid_view().timestamp_ms;
    try {
        tracker.update(packet);
    } catch (const std::exception& e) {
        // The tracker dropped its running attempts with the bad packet.
        throw std::runtime_error(e.what());
    }
    report.accepted = engine.grid_view().timestamp_ms != before;

    const Configuration& configuration = engine.configuration();
    for (const Event& seen : tracker.events()) {
        const Motion& input = configuration.inputs[seen.input_index];
        report.events.push_back(DriverEvent{seen.input_index, input.id, input.action});
    }

    report.frame = &tracker.frame();
    if (has_controls_) {
        report.controls = controls_.update(tracker.frame(), 0);
        if ((report.controls & (recalibrate_fired | restart_fired)) != 0) {
            // A reset clears the tracker's frame; the report keeps showing the one that was observed.
            held_frame_ = tracker.frame();
            report.frame = &held_frame_;
        }
        if ((report.controls & recalibrate_fired) != 0) {
            reset(true);
        } else if ((report.controls & restart_fired) != 0) {
            reset(false);
        }
    }

    for (std::size_t i = 0; i < active_.size(); ++i) {
        const auto now = static_cast<std::uint8_t>(tracker.active(i));
        if (now != active_[i]) {
            active_[i] = now;
            report.activity_changes.push_back(i);
        }
        report.inputs[i] = view_of(engine, i, now != 0);
    }
    const GridView grid = engine.grid_view();
    report.tracked = grid.live.valid;
    report.calibrated = grid.live.calibrated;
    report.calibration_progress = grid.calibration_progress;
    fired_.clear();
    for (const DriverEvent& event : report.events) fired_.push_back(event.input);
    explain_frame(engine, tracker.frame(), fired_, report.controls, report.calibration_progress, report.tracking_state,
                  report.explanations, explain_scratch_);
    report.tracking_state.outside = parts_outside(packet);
    return report;
}

}  // namespace orv::host
