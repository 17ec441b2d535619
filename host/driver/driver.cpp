#include "host/driver/driver.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "config/configuration.hpp"
#include "host/driver/tracker.hpp"
#include "host/session/input_file.hpp"

namespace orv::host {
namespace {

float calibration_progress(const Engine& engine) {
    if (engine.grid.calibrated) return 1.0f;
    if (engine.calibration_start_ms < 0 || engine.last_timestamp_ms < engine.calibration_start_ms) return 0.0f;
    const auto held = static_cast<float>(engine.last_timestamp_ms - engine.calibration_start_ms);
    const float by_time = held / static_cast<float>(calibration_run_ms);
    const float by_frames =
        static_cast<float>(engine.sample_count) / static_cast<float>(calibration_minimum_samples);
    return std::clamp(std::min(by_time, by_frames), 0.0f, 0.99f);
}

InputView view_of(const CandidatePair& pair, const Motion& motion, bool active) {
    // The side further along explains the input best: the one engaged, then the one on a later step.
    const GenericCandidate& seen = pair[0];
    const GenericCandidate& mirror = pair[1];
    const bool mirror_ahead = motion.mirror && ((mirror.engaged && !seen.engaged) ||
                                                (mirror.engaged == seen.engaged && mirror.step > seen.step) ||
                                                (mirror.active && !seen.active));
    const GenericCandidate& shown = mirror_ahead ? mirror : seen;
    InputView view;
    view.active = active;
    view.engaged = shown.engaged;
    view.mirrored = mirror_ahead;
    view.step_count = motion.steps.size();
    view.step = std::min(shown.step, view.step_count == 0 ? std::size_t{0} : view.step_count - 1);
    return view;
}

// The library's reading of a configuration text, up to its first zero byte as the C interface reads it;
// throws std::runtime_error with the tools' rendering of the library's message.
std::unique_ptr<Engine> engine_of(const std::string& source, const std::string& config_text) {
    try {
        return Tracker::build_engine(std::string_view(config_text.c_str()));
    } catch (const std::exception& e) {
        throw std::runtime_error(configuration_failure(source, config_text, e.what()));
    }
}

}  // namespace

Driver::Driver(std::string source, const std::string& config_text) : source_(std::move(source)) {
    tracker_ = std::make_unique<Tracker>(engine_of(input_name(source_), config_text));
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
    tracker_->load(engine_of(source_, config_text));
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
    const std::int64_t before = engine.last_timestamp_ms;
    try {
        tracker.update(packet);
    } catch (const std::exception& e) {
        // The tracker dropped its running attempts with the bad packet.
        throw std::runtime_error(e.what());
    }
    report.accepted = engine.last_timestamp_ms != before;

    const Configuration& configuration = engine.configuration;
    for (const Event& seen : tracker.events()) {
        const Motion& input = configuration.inputs[seen.input_index];
        report.events.push_back(DriverEvent{seen.input_index, input.id, input.action});
    }

    if (has_controls_) {
        report.controls = controls_.update(tracker.frame(), 0);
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
        report.inputs[i] = view_of(engine.candidates[i], configuration.inputs[i], now != 0);
    }
    report.tracked = engine.grid.valid;
    report.calibrated = engine.grid.calibrated;
    report.calibration_progress = calibration_progress(engine);
    fired_.clear();
    for (const DriverEvent& event : report.events) fired_.push_back(event.input);
    explain_frame(engine, fired_, report.controls, report.calibration_progress, report.tracking_state,
                  report.explanations, explain_scratch_);
    return report;
}

}  // namespace orv::host
