#include "driver.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "config/configuration.hpp"
#include "frames.hpp"

namespace orv::tools {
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

std::size_t input_named(const Configuration& configuration, std::string_view id) {
    for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
        if (configuration.inputs[i].id == id) return i;
    }
    return 0;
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

}  // namespace

Driver::Driver(std::string source, const std::string& config_text) : source_(std::move(source)) {
    tracker_ = create_tracker(source_, config_text);
    adopt(config_text);
}

void Driver::adopt(const std::string& config_text) {
    // The library accepted this text, so the core reads and validates it the same way.
    engine_ = std::make_unique<Engine>(parse_configuration(config_text), Engine::Validated{});
    const Configuration& configuration = engine_->configuration;
    controls_ = GestureControls(configuration);
    has_controls_ = configuration.restart.gesture != Gesture::none ||
                    configuration.recalibrate.gesture != Gesture::none ||
                    configuration.record_toggle.gesture != Gesture::none;
    const std::size_t n = configuration.inputs.size();
    active_.assign(n, 0);
    report_ = FrameReport{};
    report_.events.reserve(n);
    report_.activity_changes.reserve(n);
    report_.inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) report_.inputs[i].step_count = configuration.inputs[i].steps.size();
}

void Driver::reload(const std::string& config_text) {
    if (config_text.find('\0') != std::string::npos) {
        throw std::runtime_error(source_ + ": configuration contains a zero byte");
    }
    if (orv_load(tracker_.get(), config_text.c_str()) != 0) {
        throw std::runtime_error(configuration_failure(source_, config_text, orv_last_error()));
    }
    adopt(config_text);
}

void Driver::reset(bool recalibrate) {
    orv_reset(tracker_.get(), recalibrate ? 1 : 0);
    if (recalibrate) {
        engine_->recalibrate();
    } else {
        engine_->restart();
    }
}

const FrameReport& Driver::feed(const orv_packet& packet) {
    FrameReport& report = report_;
    report.t_ms = packet.timestamp_ms;
    report.events.clear();
    report.activity_changes.clear();
    report.controls = 0;
    report.accepted = false;

    orv_tracker* tracker = tracker_.get();
    const int count = orv_update(tracker, &packet);
    if (count < 0) {
        // The tracker dropped its state with the bad packet; the core's view follows it.
        engine_->restart();
        throw std::runtime_error(orv_last_error());
    }

    const PacketFrames frames = frames_of(packet);
    const std::int64_t before = engine_->last_timestamp_ms;
    const std::span<const Event> seen = engine_->update(frames.body, packet.timestamp_ms);
    report.accepted = engine_->last_timestamp_ms != before;

    const Configuration& configuration = engine_->configuration;
    for (int e = 0; e < count; ++e) {
        const char* id = orv_event_id(tracker, static_cast<unsigned>(e));
        const char* action = orv_event_action(tracker, static_cast<unsigned>(e));
        DriverEvent event;
        event.id = id != nullptr ? id : "";
        event.action = action != nullptr ? action : "";
        // The shadow engine saw the same frame, so its events are the tracker's, in the same order.
        const auto n = static_cast<std::size_t>(e);
        if (n < seen.size() && configuration.inputs[seen[n].input_index].id == event.id) {
            event.input = seen[n].input_index;
        } else {
            event.input = input_named(configuration, event.id);
        }
        report.events.push_back(event);
    }

    if (has_controls_) {
        report.controls = controls_.update(frames.body, 0);
        if ((report.controls & recalibrate_fired) != 0) {
            reset(true);
        } else if ((report.controls & restart_fired) != 0) {
            reset(false);
        }
    }

    for (std::size_t i = 0; i < active_.size(); ++i) {
        const auto now = static_cast<std::uint8_t>(orv_active(tracker, static_cast<unsigned>(i)) == 1);
        if (now != active_[i]) {
            active_[i] = now;
            report.activity_changes.push_back(i);
        }
        report.inputs[i] = view_of(engine_->candidates[i], configuration.inputs[i], now != 0);
    }
    report.tracked = engine_->grid.valid;
    report.calibrated = engine_->grid.calibrated;
    report.calibration_progress = calibration_progress(*engine_);
    fired_.clear();
    for (const DriverEvent& event : report.events) fired_.push_back(event.input);
    explain_frame(*engine_, fired_, report.controls, report.calibration_progress, report.tracking_state,
                  report.explanations);
    return report;
}

}  // namespace orv::tools
