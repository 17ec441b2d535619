#include "host/replay/replay.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/driver/driver.hpp"
#include "host/driver/explain.hpp"
#include "host/keys/keyboard_performer.hpp"
#include "host/pointer/pointer.hpp"
#include "host/session/lead_in.hpp"

namespace orv::host {
namespace {

using Line = nlohmann::ordered_json;

// The explanation lines of a replay: each frame's changes against what was printed last, and once
// calibration has finished (or the session ended before), a line for each movement made before it.
class ExplainedLines {
public:
    void emit(const Engine& engine, const FrameReport& report, std::int64_t t, const LineSink& sink) {
        const TrackingExplanation& tracking = report.tracking_state;
        if (first_ || tracking.state != tracking_.state || tracking.outside != tracking_.outside ||
            tracking.not_counted != tracking_.not_counted) {
            Line line{{"t_ms", t}};
            line.update(describe(tracking));
            sink(line.dump());
        }
        tracking_ = tracking;
        inputs_.resize(report.explanations.size());
        for (std::size_t i = 0; i < report.explanations.size(); ++i) {
            const InputExplanation& e = report.explanations[i];
            if (!first_ && e.same_as(inputs_[i]) && !e.ended_now) continue;
            Line line{{"t_ms", t}, {"input", engine.configuration().inputs[i].id}};
            line.update(describe(engine, i, e));
            sink(line.dump());
            inputs_[i] = e;
        }
        for (std::size_t i = 0; i < report.explanations.size(); ++i) {
            if (report.explanations[i].not_counted_now) not_counted_.push_back({engine.configuration().inputs[i].id, t});
        }
        if (report.calibrated) tell_not_counted(true, t, sink);
        first_ = false;
        last_ms_ = t;
    }

    // The session ended: movements made before a calibration that never finished.
    void finish(const LineSink& sink) { tell_not_counted(false, last_ms_, sink); }

private:
    void tell_not_counted(bool calibrated, std::int64_t t, const LineSink& sink) {
        for (const auto& [input, at] : not_counted_) {
            sink(Line{{"t_ms", t},
                      {"input", input},
                      {"not_counted_ms", at},
                      {"why", not_counted_words(input, at, calibrated, t)}}
                     .dump());
        }
        not_counted_.clear();
    }

    bool first_ = true;
    TrackingExplanation tracking_;
    std::vector<InputExplanation> inputs_;
    std::vector<std::pair<std::string, std::int64_t>> not_counted_;  // input id, when the movement was made
    std::int64_t last_ms_ = 0;
};

// The pointer's output as the timeline sees it: each button and scroll of a frame, handed on to the
// output the replay moves (if any), so the picture shows what that output received.
class TimelinePointerOutput final : public PointerOutput {
public:
    explicit TimelinePointerOutput(PointerOutput* next) : next_(next) {}
    const char* name() const noexcept override { return next_ != nullptr ? next_->name() : "none"; }
    void move(std::int64_t t_ms, double x, double y) noexcept override {
        if (frame_ != nullptr) {
            frame_->x = x;
            frame_->y = y;
        }
        if (next_ != nullptr) next_->move(t_ms, x, y);
    }
    void button(std::int64_t t_ms, PointerButton button, bool down) noexcept override {
        try {
            if (frame_ != nullptr) frame_->buttons.emplace_back(button, down);
        } catch (...) {  // the picture misses a mark; the button still goes out
        }
        if (next_ != nullptr) next_->button(t_ms, button, down);
    }
    void scroll(std::int64_t t_ms, int lines) noexcept override {
        try {
            if (frame_ != nullptr) frame_->scrolls.push_back(lines);
        } catch (...) {
        }
        if (next_ != nullptr) next_->scroll(t_ms, lines);
    }
    // Where the buttons and scrolls of the frame played next go; null after the last.
    void record_into(TimelinePointer* frame) noexcept { frame_ = frame; }

private:
    PointerOutput* next_;
    TimelinePointer* frame_ = nullptr;
};

}  // namespace

int replay(const std::string& config_path, const std::string& config_text, const FrameSource& next,
           const ReplaySettings& settings, const LineSink& emit, ReplayStats* stats) {
    Driver driver(config_path, config_text);
    const Configuration& configuration = driver.configuration();
    std::unique_ptr<KeyboardPerformer> performer;
    if (settings.keys != nullptr) {
        performer = std::make_unique<KeyboardPerformer>(configuration, *settings.keys, settings.allow_system_shortcuts);
        if (settings.notice) {
            for (const std::string& note : performer->skipped()) settings.notice(note);
        }
    }

    // A timeline draws the profile's pointer even when it goes nowhere (--pointer none).
    std::optional<TimelinePointerOutput> drawn;
    if (settings.pointer != nullptr && settings.timeline != nullptr) drawn.emplace(settings.pointer_output);
    std::unique_ptr<Pointer> pointer;
    if (settings.pointer != nullptr && (settings.pointer_output != nullptr || drawn)) {
        pointer = std::make_unique<Pointer>(*settings.pointer, drawn ? *drawn : *settings.pointer_output);
    }

    ExplainedLines explained;
    // The lead-in needs the first two frames (the session's spacing); the rest follow one at a time.
    Session head;
    SessionFrame frame;
    while (head.frames.size() < 2 && next(frame)) head.frames.push_back(frame);
    if (head.frames.empty()) return 0;
    const LeadIn plan = with_lead_in(head, settings.lead_in_ms);
    const std::size_t lead_frames = plan.packets.size() - head.frames.size();
    const std::int64_t first_ms = plan.packets.front().timestamp_ms;
    const auto wall_start = std::chrono::steady_clock::now();
    const auto play = [&](const orv_packet& packet, std::size_t line) {
        if (settings.realtime) {
            const auto due = wall_start + std::chrono::milliseconds(packet.timestamp_ms - first_ms);
            if (settings.stop != nullptr) {
                settings.stop->sleep_until(due);
            } else {
                std::this_thread::sleep_until(due);
            }
        }
        if (settings.stop != nullptr && settings.stop->requested()) return settings.stop->signal();
        const std::int64_t t = packet.timestamp_ms - plan.offset_ms;
        const FrameReport* report = nullptr;
        try {
            report = &driver.feed(packet);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("session line " + std::to_string(line) + " refused: " + e.what());
        }
        if (!report->accepted && stats != nullptr) {
            if (stats->ignored == 0) stats->first_ignored_line = line;
            ++stats->ignored;
        }
        if (settings.timeline != nullptr) {
            TimelineFrame timeline_frame{t, report->tracked, report->calibrated, {}, report->controls, {}};
            timeline_frame.tracking = report->tracking_state.state;
            const Frame& seen = *report->frame;
            for (std::size_t side = 0; side < 2; ++side) {
                timeline_frame.hands[side] = hand_words(seen.fingers[side], seen.contacts[side]);
            }
            for (const DriverEvent& event : report->events) timeline_frame.events.push_back(event.input);
            for (std::size_t i = 0; i < report->inputs.size(); ++i) {
                const InputView& view = report->inputs[i];
                TimelineInput input{view.active, view.engaged, view.mirrored, view.step};
                if (i < report->explanations.size()) {
                    const InputExplanation& e = report->explanations[i];
                    input.state = e.state;
                    input.hold_left_ms = e.hold_left_ms;
                    if (e.ended_now) input.ended = ended_words(driver.engine(), i, e);
                    if (e.state == InputState::waiting_for_release) input.waiting = summary(driver.engine(), i, e);
                }
                timeline_frame.inputs.push_back(std::move(input));
            }
            settings.timeline->push_back(std::move(timeline_frame));
        }
        for (const DriverEvent& event : report->events) {
            emit(Line{{"t_ms", t}, {"event", event.id}, {"action", event.action}}.dump());
        }
        for (std::uint32_t c = 0; c < 3; ++c) {
            if ((report->controls >> c & 1u) == 0) continue;
            emit(Line{{"t_ms", t}, {"control", control_names[c]}}.dump());
        }
        if (!settings.quiet) {
            for (const std::size_t i : report->activity_changes) {
                emit(Line{{"t_ms", t}, {"input", configuration.inputs[i].id}, {"active", report->inputs[i].active}}
                         .dump());
            }
        }
        if (performer) performer->perform(*report, t);  // key lines on the session's clock too
        if (pointer) {
            TimelinePointer* shown = nullptr;
            if (drawn) {
                shown = &settings.timeline->back().pointer.emplace();
                drawn->record_into(shown);
            }
            pointer->update(driver, t);
            if (shown != nullptr) {
                const PointerState& state = pointer->state();
                shown->placed = state.placed;
                shown->frozen = state.frozen;
                if (state.frozen) {  // else where the move went
                    shown->x = state.x;
                    shown->y = state.y;
                }
                shown->why = state.why;
                shown->dwell_progress = state.dwell_progress;
                shown->dwell_clicked = state.dwell_clicked;
                drawn->record_into(nullptr);
            }
        }
        if (settings.explain) explained.emit(driver.engine(), *report, t, emit);
        return 0;
    };
    for (std::size_t k = 0; k < plan.packets.size(); ++k) {
        const std::size_t line = k < lead_frames ? head.frames.front().line : head.frames[k - lead_frames].line;
        if (const int signal = play(plan.packets[k], line); signal != 0) return signal;
    }
    while (next(frame)) {
        if (const int signal = play(after_lead_in(frame, plan, lead_frames), frame.line); signal != 0) return signal;
    }
    if (settings.explain) explained.finish(emit);
    return 0;
}

int replay(const std::string& config_path, const std::string& config_text, const Session& session,
           const ReplaySettings& settings, const LineSink& emit, ReplayStats* stats) {
    std::size_t k = 0;
    const FrameSource next = [&](SessionFrame& frame) {
        if (k == session.frames.size()) return false;
        frame = session.frames[k++];
        return true;
    };
    return replay(config_path, config_text, next, settings, emit, stats);
}

std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings, ReplayStats* stats) {
    std::vector<std::string> lines;
    replay(config_path, config_text, session, settings, [&lines](std::string_view line) { lines.emplace_back(line); },
           stats);
    return lines;
}

}  // namespace orv::host
