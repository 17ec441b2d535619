#include "host/pictures/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "config/schema.hpp"
#include "host/pictures/svg.hpp"

namespace orv::host {
namespace {

using svg::Attrs;
using svg::number;

constexpr double margin = 16.0;
constexpr double label_width = 260.0;
constexpr double band_height = 22.0;
constexpr double lane_height = 44.0;
constexpr double max_plot_width = 1600.0;
constexpr double max_px_per_ms = 0.5;
using schema::control_names;

// A run of frames [first, last] sharing one value, drawn from the first frame's time to the time of the
// frame after the last one.
template <typename Value, typename Get>
void runs(const std::vector<TimelineFrame>& frames, std::int64_t end_ms, Get get,
          const std::function<void(Value, std::int64_t, std::int64_t)>& each) {
    std::size_t k = 0;
    while (k < frames.size()) {
        const Value value = get(frames[k]);
        std::size_t j = k + 1;
        while (j < frames.size() && get(frames[j]) == value) ++j;
        const std::int64_t to = j < frames.size() ? frames[j].t_ms : end_ms;
        each(value, frames[k].t_ms, to);
        k = j;
    }
}

std::int64_t tick_spacing(double px_per_ms) {
    static constexpr std::array<std::int64_t, 9> choices{50, 100, 200, 250, 500, 1000, 2000, 5000, 10000};
    for (const std::int64_t c : choices) {
        if (static_cast<double>(c) * px_per_ms >= 70.0) return c;
    }
    return 60000;
}

// Colour of step s of n: from light to dark blue as the attempt gets further.
std::string step_colour(std::size_t step, std::size_t count) {
    const double f = count <= 1 ? 1.0 : static_cast<double>(step) / static_cast<double>(count - 1);
    const int r = static_cast<int>(std::lround(170 - 140 * f));
    const int g = static_cast<int>(std::lround(200 - 110 * f));
    const int b = static_cast<int>(std::lround(240 - 60 * f));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r, g, b);
    return buffer;
}

std::string precise(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Where the pointer's lanes go on the timeline.
struct PointerLanes {
    std::int64_t t1;
    double px_per_ms;
    double left;
    double plot_width;
    double top;
};

// The pointer's lanes: where it went across and down the screen, when it stood still and why, and its
// buttons, wheel and dwell, each at the frame its output received it.
void draw_pointer(svg::Document& doc, const std::vector<TimelineFrame>& frames, const PointerLanes& lanes,
                  const std::function<double(std::int64_t)>& x_of) {
    const double margin_left = margin;
    const double path_top = 4;
    const double path_height = lane_height - 8;
    const double both_height = 2 * lane_height + 8;
    doc.open("g", {{"class", "pointer"}});
    // Frozen: across both path lanes, with the reason.
    runs<std::string>(
        frames, lanes.t1,
        [](const TimelineFrame& f) { return f.pointer && f.pointer->frozen ? f.pointer->why : std::string(); },
        [&](const std::string& why, std::int64_t from, std::int64_t to) {
            if (why.empty()) return;
            const double w = static_cast<double>(to - from) * lanes.px_per_ms;
            doc.open("rect", {{"x", number(x_of(from))},
                              {"y", number(lanes.top)},
                              {"width", number(w)},
                              {"height", number(both_height)},
                              {"class", "pointer-frozen"},
                              {"data-reason", why},
                              {"data-from-ms", std::to_string(from)},
                              {"data-to-ms", std::to_string(to)},
                              {"fill", "#e4e4e4"}});
            doc.title("pointer still: " + why + ", " + std::to_string(from) + " to " + std::to_string(to) + " ms");
            doc.close();
            if (w > 5.5 * static_cast<double>(why.size())) {
                doc.text(x_of(from) + 3, lanes.top + 12, why, {{"font-size", "9"}, {"fill", "#666666"}});
            }
        });
    for (int axis = 0; axis < 2; ++axis) {
        const double top = lanes.top + axis * (lane_height + 8);
        doc.text(margin_left, top + 14, axis == 0 ? "pointer x" : "pointer y", {{"font-weight", "bold"}});
        doc.text(margin_left, top + 28, axis == 0 ? "high = the screen's left edge" : "high = the screen's top edge",
                 {{"fill", "#444444"}});
        doc.open("g", {{"class", "pointer-axis"},
                       {"data-axis", axis == 0 ? "x" : "y"},
                       {"data-top", number(top + path_top)},
                       {"data-height", number(path_height)}});
        doc.rect(lanes.left, top, lanes.plot_width, lane_height, {{"fill", "none"}, {"stroke", "#dddddd"}});
        // One polyline per stretch the pointer followed the body.
        std::string points;
        std::int64_t from = 0;
        std::int64_t to = 0;
        const auto finish = [&] {
            if (points.empty()) return;
            doc.open("polyline", {{"class", "pointer-path"},
                                  {"data-from-ms", std::to_string(from)},
                                  {"data-to-ms", std::to_string(to)},
                                  {"points", points},
                                  {"fill", "none"},
                                  {"stroke", axis == 0 ? "#1d3557" : "#e76f51"},
                                  {"stroke-width", "1.5"}});
            doc.title(std::string("pointer ") + (axis == 0 ? "x" : "y") + " " + std::to_string(from) + " to " +
                      std::to_string(to) + " ms");
            doc.close();
            points.clear();
        };
        for (const TimelineFrame& f : frames) {
            if (!f.pointer || f.pointer->frozen) {
                finish();
                continue;
            }
            if (points.empty()) from = f.t_ms;
            to = f.t_ms;
            const double value = axis == 0 ? f.pointer->x : f.pointer->y;
            if (!points.empty()) points += ' ';
            points += number(x_of(f.t_ms)) + "," + number(top + path_top + value * path_height);
        }
        finish();
        doc.close();
    }
    // Buttons: clicks (down and up in one frame), held spans, wheel lines and the dwell's progress.
    const double top = lanes.top + 2 * (lane_height + 8);
    const double bottom = top + lane_height - 2;
    doc.text(margin_left, top + 14, "pointer buttons", {{"font-weight", "bold"}});
    doc.text(margin_left, top + 28, "\u25b2 click, bar = held, \u25c6 wheel, ramp = dwell", {{"fill", "#444444"}});
    doc.rect(lanes.left, top, lanes.plot_width, lane_height, {{"fill", "#f7f7f7"}, {"stroke", "#dddddd"}});
    // The dwell's stays: frames in a row with progress, a ramp up to where it clicked or gave up.
    for (std::size_t k = 0; k < frames.size();) {
        if (!frames[k].pointer || frames[k].pointer->dwell_progress <= 0.0) {
            ++k;
            continue;
        }
        std::size_t j = k;
        std::string ramp = number(x_of(frames[k].t_ms)) + "," + number(bottom);
        bool clicked = false;
        for (; j < frames.size() && frames[j].pointer && frames[j].pointer->dwell_progress > 0.0; ++j) {
            ramp += " " + number(x_of(frames[j].t_ms)) + "," + number(bottom - frames[j].pointer->dwell_progress * (lane_height - 6));
            clicked = clicked || frames[j].pointer->dwell_clicked;
        }
        const std::int64_t to = frames[j - 1].t_ms;
        const std::size_t first = k;
        k = j;
        // A stay that got nowhere near a click is the pointer slowing down as it moves on: no mark.
        if (to == frames[first].t_ms || (!clicked && frames[j - 1].pointer->dwell_progress < 0.1)) continue;
        ramp += " " + number(x_of(to)) + "," + number(bottom);
        const int percent = static_cast<int>(std::lround(frames[j - 1].pointer->dwell_progress * 100));
        doc.open("polygon", {{"class", "dwell"},
                             {"data-from-ms", std::to_string(frames[first].t_ms)},
                             {"data-to-ms", std::to_string(to)},
                             {"data-clicked", clicked ? "1" : "0"},
                             {"points", ramp},
                             {"fill", "#cdb4db"}});
        doc.title("dwell " + std::to_string(frames[first].t_ms) + " to " + std::to_string(to) + " ms: " +
                  (clicked ? "clicked" : std::to_string(percent) + "% of the way, then moved or stopped"));
        doc.close();
    }
    std::array<std::int64_t, 3> held_since{-1, -1, -1};
    const auto held = [&](std::size_t b, std::int64_t from, std::int64_t to) {
        const std::string name = button_name(static_cast<PointerButton>(b));
        const double y = top + 8 + static_cast<double>(b) * 10;
        doc.open("rect", {{"x", number(x_of(from))},
                          {"y", number(y)},
                          {"width", number(static_cast<double>(to - from) * lanes.px_per_ms)},
                          {"height", "7"},
                          {"class", "pointer-held"},
                          {"data-button", name},
                          {"data-from-ms", std::to_string(from)},
                          {"data-to-ms", std::to_string(to)},
                          {"fill", "#2a9d4b"}});
        doc.title(name + " button held " + std::to_string(from) + " to " + std::to_string(to) + " ms");
        doc.close();
    };
    for (const TimelineFrame& f : frames) {
        if (!f.pointer) continue;
        std::array<int, 3> clicks{};
        std::array<bool, 3> down_now{};
        for (const auto& [button, down] : f.pointer->buttons) {
            const auto b = static_cast<std::size_t>(button);
            if (down) {
                down_now[b] = true;
            } else if (down_now[b]) {  // down and up in this frame: a click
                down_now[b] = false;
                ++clicks[b];
            } else if (held_since[b] >= 0) {
                held(b, held_since[b], f.t_ms);
                held_since[b] = -1;
            }
        }
        for (std::size_t b = 0; b < 3; ++b) {
            if (down_now[b]) held_since[b] = f.t_ms;
            if (clicks[b] == 0) continue;
            const std::string name = button_name(static_cast<PointerButton>(b));
            const double x = x_of(f.t_ms);
            // The dwell clicks before the inputs' buttons of its frame do.
            const auto& first = f.pointer->buttons;
            const bool dwelt = f.pointer->dwell_clicked && first.size() >= 2 && static_cast<std::size_t>(first[0].first) == b &&
                               first[0].second && !first[1].second;
            doc.open("g", {{"class", "pointer-click"},
                           {"data-button", name},
                           {"data-t-ms", std::to_string(f.t_ms)},
                           {"data-clicks", std::to_string(clicks[b])},
                           {"data-dwell", dwelt ? "1" : "0"}});
            doc.title(name + (clicks[b] == 2 ? " double click" : " click") + (dwelt ? " by dwelling" : "") + " at " +
                      std::to_string(f.t_ms) + " ms");
            doc.element("polygon", {{"points", number(x - 5) + "," + number(bottom) + " " + number(x + 5) + "," + number(bottom) +
                                                   " " + number(x) + "," + number(bottom - 9)},
                                    {"fill", "#d62828"}});
            doc.text(x + 6, bottom - 1,
                     name + (clicks[b] == 2 ? " \u00d72" : "") + (dwelt ? " dwell" : "") + " " + std::to_string(f.t_ms) + " ms",
                     {{"font-size", "9"}, {"fill", "#d62828"}, {"stroke", "#ffffff"}, {"stroke-width", "2.5"},
                      {"paint-order", "stroke"}});
            doc.close();
        }
        for (const int lines : f.pointer->scrolls) {
            const double x = x_of(f.t_ms);
            const double y = top + lane_height / 2;
            doc.open("g", {{"class", "pointer-scroll"}, {"data-t-ms", std::to_string(f.t_ms)}, {"data-lines", std::to_string(lines)}});
            doc.title("wheel " + std::to_string(lines) + (lines > 0 ? " lines down" : " lines up") + " at " +
                      std::to_string(f.t_ms) + " ms");
            doc.element("polygon", {{"points", number(x) + "," + number(y - 5) + " " + number(x + 5) + "," + number(y) + " " +
                                                   number(x) + "," + number(y + 5) + " " + number(x - 5) + "," + number(y)},
                                    {"fill", "#457b9d"}});
            doc.text(x + 7, y + 3, std::to_string(lines), {{"font-size", "9"}, {"fill", "#457b9d"}});
            doc.close();
        }
    }
    // Held when the replay ended, which lets every button go.
    for (std::size_t b = 0; b < 3; ++b) {
        if (held_since[b] >= 0) held(b, held_since[b], lanes.t1);
    }
    doc.close();
}

}  // namespace

std::size_t stalled_step(const std::vector<TimelineFrame>& frames, std::size_t input) {
    std::size_t furthest = 1;
    for (const TimelineFrame& f : frames) {
        if (std::find(f.events.begin(), f.events.end(), input) != f.events.end()) {
            furthest = 1;
            continue;
        }
        if (input < f.inputs.size() && f.inputs[input].engaged) furthest = std::max(furthest, f.inputs[input].step + 1);
    }
    return furthest;
}

std::string draw_timeline(const Configuration& configuration, const std::vector<TimelineFrame>& frames,
                          const std::string& caption) {
    const std::int64_t t0 = frames.empty() ? 0 : frames.front().t_ms;
    std::int64_t spacing = 33;
    if (frames.size() > 1) spacing = std::max<std::int64_t>(1, frames[1].t_ms - frames[0].t_ms);
    const std::int64_t t1 = frames.empty() ? 1000 : frames.back().t_ms + spacing;
    const double duration = static_cast<double>(std::max<std::int64_t>(1, t1 - t0));
    const double px_per_ms = std::min(max_px_per_ms, max_plot_width / duration);
    const double left = margin + label_width;
    const double plot_width = duration * px_per_ms;
    const std::size_t n = configuration.inputs.size();
    bool any_control = configuration.restart.gesture != Gesture::none || configuration.recalibrate.gesture != Gesture::none ||
                       configuration.record_toggle.gesture != Gesture::none;
    for (const TimelineFrame& f : frames) any_control = any_control || f.controls != 0;

    const double axis_top = margin + 58;
    const double tracking_top = axis_top + 22;
    const double controls_top = tracking_top + band_height + 8;
    const double lanes_top = controls_top + (any_control ? band_height + 8 : 0);
    bool any_hand = false;
    for (const TimelineFrame& f : frames) any_hand = any_hand || !f.hands[0].empty() || !f.hands[1].empty();
    const double hands_top = lanes_top + static_cast<double>(n) * (lane_height + 8);
    bool any_pointer = false;
    for (const TimelineFrame& f : frames) any_pointer = any_pointer || f.pointer.has_value();
    const double pointer_top = hands_top + (any_hand ? 2 * (band_height + 8) : 0);
    const double height = pointer_top + (any_pointer ? 3 * (lane_height + 8) : 0) + 30 + margin;
    const double width = left + plot_width + 24 + margin;

    auto x_of = [&](std::int64_t t) { return left + static_cast<double>(t - t0) * px_per_ms; };

    svg::Document doc(width, height, "orv replay timeline");
    doc.text(margin, margin + 12, svg::shorten(caption, 160), {{"class", "title"}, {"font-size", "14"}, {"font-weight", "bold"}});
    doc.text(margin, margin + 28,
             "Time in ms on the session's clock. Lanes: the step each input waited on (darker = further), green = active, "
             "\u25bc = event, dashed purple = attempt ended (why), orange = cooldown, purple = waiting for release.",
             {{"fill", "#444444"}});

    doc.open("g", {{"class", "timeline"},
                   {"data-t0", std::to_string(t0)},
                   {"data-t1", std::to_string(t1)},
                   {"data-left", number(left)},
                   {"data-px-per-ms", precise(px_per_ms)}});

    // Time axis.
    const std::int64_t tick = tick_spacing(px_per_ms);
    doc.line(left, axis_top, left + plot_width, axis_top, {{"stroke", "#444444"}});
    std::int64_t first_tick = (t0 / tick) * tick;  // rounded towards zero; step up to t0 when below it
    if (first_tick < t0) first_tick += tick;
    for (std::int64_t t = first_tick; t <= t1; t += tick) {
        const double x = x_of(t);
        doc.line(x, axis_top - 4, x, height - margin - 20, {{"stroke", "#eeeeee"}});
        doc.line(x, axis_top - 4, x, axis_top, {{"stroke", "#444444"}});
        doc.text(x, axis_top - 7, std::to_string(t), {{"class", "tick"}, {"font-size", "9"}, {"text-anchor", "middle"}});
    }

    // Tracking and calibration.
    doc.text(margin, tracking_top + 15, "tracking / calibration", {{"font-weight", "bold"}});
    doc.open("g", {{"class", "tracking"}});
    enum class Track { lost, calibrating, tracking };
    struct TrackRun {
        Track state;
        TrackingState why;  // kept apart only where it tells the person something to do
        bool operator==(const TrackRun&) const = default;
    };
    runs<TrackRun>(
        frames, t1,
        [](const TimelineFrame& f) {
            const bool told = f.tracking != TrackingState::tracking && f.tracking != TrackingState::calibrating;
            const TrackingState why = told ? f.tracking : TrackingState::tracking;
            // Until the user has been measured the grid is not followed at all: that whole time is calibration.
            if (!f.calibrated) return TrackRun{Track::calibrating, why};
            return TrackRun{f.tracked ? Track::tracking : Track::lost, why};
        },
        [&](TrackRun run, std::int64_t from, std::int64_t to) {
            const Track state = run.state;
            std::string label = state == Track::lost ? "lost" : state == Track::calibrating ? "calibrating" : "tracking";
            if (run.why != TrackingState::tracking) label += ": " + std::string(tracking_advice(run.why));
            const char* name = state == Track::lost ? "lost" : state == Track::calibrating ? "calibrating" : "tracking";
            const char* colour = state == Track::lost ? "#bbbbbb" : state == Track::calibrating ? "#f2c94c" : "#8fd19e";
            Attrs attrs{{"x", number(x_of(from))},
                        {"y", number(tracking_top)},
                        {"width", number(static_cast<double>(to - from) * px_per_ms)},
                        {"height", number(band_height)},
                        {"class", "track-span"},
                        {"data-state", name},
                        {"data-from-ms", std::to_string(from)},
                        {"data-to-ms", std::to_string(to)},
                        {"fill", colour}};
            if (run.why != TrackingState::tracking) attrs.push_back({"data-reason", std::string(tracking_name(run.why))});
            doc.open("rect", attrs);
            doc.title(label + " " + std::to_string(from) + " to " + std::to_string(to) + " ms");
            doc.close();
            if (static_cast<double>(to - from) * px_per_ms > 70) {
                doc.text(x_of(from) + 4, tracking_top + 15, svg::shorten(label, static_cast<std::size_t>(
                                                                                   static_cast<double>(to - from) * px_per_ms / 6.0)),
                         {{"font-size", "10"}, {"fill", "#333333"}});
            }
        });
    doc.close();

    // Gesture controls.
    if (any_control) {
        doc.text(margin, controls_top + 15, "gesture controls", {{"font-weight", "bold"}});
        doc.open("g", {{"class", "controls"}});
        doc.line(left, controls_top + band_height / 2, left + plot_width, controls_top + band_height / 2, {{"stroke", "#dddddd"}});
        for (const TimelineFrame& f : frames) {
            for (std::size_t c = 0; c < control_names.size(); ++c) {
                if ((f.controls >> c & 1u) == 0) continue;
                const double x = x_of(f.t_ms);
                const double y = controls_top + band_height / 2;
                doc.open("g", {{"class", "control"}, {"data-control", std::string(control_names[c])}, {"data-t-ms", std::to_string(f.t_ms)}});
                doc.element("polygon", {{"points", number(x) + "," + number(y - 7) + " " + number(x + 7) + "," + number(y) + " " +
                                                       number(x) + "," + number(y + 7) + " " + number(x - 7) + "," + number(y)},
                                        {"fill", "#e76f51"}});
                doc.text(x + 10, y + 4, std::string(control_names[c]) + " " + std::to_string(f.t_ms) + " ms", {{"font-size", "10"}});
                doc.close();
            }
        }
        doc.close();
    }

    // One lane per input.
    for (std::size_t i = 0; i < n; ++i) {
        const Motion& motion = configuration.inputs[i];
        const double top = lanes_top + static_cast<double>(i) * (lane_height + 8);
        const std::size_t steps = motion.steps.size();
        std::size_t events = 0;
        for (const TimelineFrame& f : frames) events += static_cast<std::size_t>(std::count(f.events.begin(), f.events.end(), i));
        const std::size_t stalled = stalled_step(frames, i);
        doc.open("g", {{"class", "lane"},
                       {"data-input", motion.id},
                       {"data-steps", std::to_string(steps)},
                       {"data-events", std::to_string(events)},
                       {"data-stalled-step", std::to_string(stalled)},
                       {"data-stalled-step-id", stalled >= 1 && stalled <= steps ? motion.steps[stalled - 1].id : ""}});
        doc.rect(left, top, plot_width, lane_height, {{"fill", "#f7f7f7"}, {"stroke", "#dddddd"}});
        doc.text(margin, top + 14, svg::shorten(motion.id, 32), {{"font-weight", "bold"}});
        doc.text(margin, top + 28, std::to_string(steps) + (steps == 1 ? " step" : " steps") + ", " + std::to_string(events) +
                                       (events == 1 ? " event" : " events"),
                 {{"fill", "#444444"}});
        // Why it did not fire: the step it got to and no further (after its last event, if it fired), and
        // how its last attempt after that event ended.
        std::string last_end;
        for (const TimelineFrame& f : frames) {
            if (std::find(f.events.begin(), f.events.end(), i) != f.events.end()) last_end.clear();
            if (i < f.inputs.size() && !f.inputs[i].ended.empty()) last_end = f.inputs[i].ended;
        }
        // A step with a hold time that was reached but never held long enough: for how long it was held.
        std::int64_t held = -1;
        const std::int32_t hold_ms = steps > 0 && stalled <= steps ? motion.steps[stalled - 1].hold_ms : 0;
        for (const TimelineFrame& f : frames) {
            if (std::find(f.events.begin(), f.events.end(), i) != f.events.end()) held = -1;
            if (hold_ms <= 0 || i >= f.inputs.size()) continue;
            const TimelineInput& in = f.inputs[i];
            if (in.engaged && in.step + 1 == stalled && in.hold_left_ms >= 0) held = std::max(held, hold_ms - in.hold_left_ms);
        }
        if (steps > 0 && stalled <= steps && (events == 0 || stalled > 1)) {
            const std::string step_name = "\u201c" + motion.steps[stalled - 1].id + "\u201d";
            // How the last attempt ended says most; else how long the step was held; else where it stalled.
            const std::string why =
                std::string(events == 0 ? "never fired: " : "then ") +
                (!last_end.empty() ? last_end
                 : held >= 0 ? step_name + " held " + std::to_string(held) + " of " + std::to_string(hold_ms) + " ms"
                             : "stalled at step " + std::to_string(stalled) + " " + step_name);
            Attrs attrs{{"class", "stalled"}, {"fill", "#b00020"}};
            if (!last_end.empty()) attrs.push_back({"data-reason", last_end});
            doc.text(margin, top + 41, svg::shorten(why, 44), attrs);
        }
        // Attempts: the step waited on while engaged.
        struct StepState {
            bool engaged;
            std::size_t step;
            bool mirrored;
            bool operator==(const StepState&) const = default;
        };
        runs<StepState>(
            frames, t1,
            [&](const TimelineFrame& f) {
                if (i >= f.inputs.size() || !f.inputs[i].engaged) return StepState{false, 0, false};
                return StepState{true, f.inputs[i].step, f.inputs[i].mirrored};
            },
            [&](StepState state, std::int64_t from, std::int64_t to) {
                if (!state.engaged) return;
                const double x = x_of(from);
                const double w = static_cast<double>(to - from) * px_per_ms;
                const std::string label = "step " + std::to_string(state.step + 1) +
                                          (state.step < steps ? " \u201c" + motion.steps[state.step].id + "\u201d" : "");
                doc.open("rect", {{"x", number(x)},
                                  {"y", number(top + 12)},
                                  {"width", number(w)},
                                  {"height", number(lane_height - 16)},
                                  {"class", "step-span"},
                                  {"data-step", std::to_string(state.step + 1)},
                                  {"data-mirrored", state.mirrored ? "1" : "0"},
                                  {"data-from-ms", std::to_string(from)},
                                  {"data-to-ms", std::to_string(to)},
                                  {"fill", step_colour(state.step, steps)}});
                doc.title(label + (state.mirrored ? " (mirrored side)" : "") + ": " + std::to_string(from) + " to " +
                          std::to_string(to) + " ms");
                doc.close();
                if (w > 5.5 * static_cast<double>(label.size())) {
                    doc.text(x + 3, top + 30, label, {{"font-size", "10"}, {"fill", "#ffffff"}});
                } else if (w > 14) {
                    doc.text(x + 2, top + 30, std::to_string(state.step + 1), {{"font-size", "10"}, {"fill", "#ffffff"}});
                }
            });
        // Active spans.
        runs<bool>(
            frames, t1, [&](const TimelineFrame& f) { return i < f.inputs.size() && f.inputs[i].active; },
            [&](bool active, std::int64_t from, std::int64_t to) {
                if (!active) return;
                doc.open("rect", {{"x", number(x_of(from))},
                                  {"y", number(top + 2)},
                                  {"width", number(static_cast<double>(to - from) * px_per_ms)},
                                  {"height", "8"},
                                  {"class", "active-span"},
                                  {"data-from-ms", std::to_string(from)},
                                  {"data-to-ms", std::to_string(to)},
                                  {"fill", "#2a9d4b"}});
                doc.title("active " + std::to_string(from) + " to " + std::to_string(to) + " ms");
                doc.close();
            });
        // Cooldown and waiting for release: spans in which a movement starts nothing.
        runs<InputState>(
            frames, t1, [&](const TimelineFrame& f) { return i < f.inputs.size() ? f.inputs[i].state : InputState::idle; },
            [&](InputState state, std::int64_t from, std::int64_t to) {
                if (state != InputState::cooldown && state != InputState::waiting_for_release) return;
                const bool cooling = state == InputState::cooldown;
                std::string what = cooling ? "cooldown" : "waiting for release";
                for (const TimelineFrame& f : frames) {
                    if (f.t_ms != from || cooling || i >= f.inputs.size()) continue;
                    what = f.inputs[i].waiting;
                }
                doc.open("rect", {{"x", number(x_of(from))},
                                  {"y", number(top + lane_height - 6)},
                                  {"width", number(static_cast<double>(to - from) * px_per_ms)},
                                  {"height", "5"},
                                  {"class", cooling ? "cooldown-span" : "release-span"},
                                  {"data-from-ms", std::to_string(from)},
                                  {"data-to-ms", std::to_string(to)},
                                  {"fill", cooling ? "#f4a261" : "#9b5de5"}});
                doc.title(what + ": " + std::to_string(from) + " to " + std::to_string(to) + " ms");
                doc.close();
            });
        // Where an attempt failed, and why.
        for (const TimelineFrame& f : frames) {
            if (i >= f.inputs.size() || f.inputs[i].ended.empty()) continue;
            const double x = x_of(f.t_ms);
            doc.open("g", {{"class", "attempt-end"}, {"data-reason", f.inputs[i].ended}, {"data-t-ms", std::to_string(f.t_ms)}});
            doc.title("attempt ended at " + std::to_string(f.t_ms) + " ms: " + f.inputs[i].ended);
            doc.line(x, top + 8, x, top + lane_height - 4, {{"stroke", "#7b2cbf"}, {"stroke-width", "2"}, {"stroke-dasharray", "3,2"}});
            doc.text(x + 3, top + 10, svg::shorten(f.inputs[i].ended, 40),
                     {{"font-size", "9"}, {"fill", "#7b2cbf"}, {"stroke", "#ffffff"}, {"stroke-width", "2.5"},
                      {"paint-order", "stroke"}});
            doc.close();
        }
        // Events.
        for (const TimelineFrame& f : frames) {
            if (std::find(f.events.begin(), f.events.end(), i) == f.events.end()) continue;
            const double x = x_of(f.t_ms);
            doc.open("g", {{"class", "event"}, {"data-input", motion.id}, {"data-t-ms", std::to_string(f.t_ms)}, {"data-x", number(x)}});
            doc.line(x, top, x, top + lane_height, {{"stroke", "#d62828"}, {"stroke-width", "2"}});
            doc.element("polygon", {{"points", number(x - 6) + "," + number(top - 6) + " " + number(x + 6) + "," + number(top - 6) +
                                                   " " + number(x) + "," + number(top + 2)},
                                    {"fill", "#d62828"}});
            doc.text(x + 4, top + lane_height - 3, std::to_string(f.t_ms) + " ms",
                     {{"font-size", "10"}, {"fill", "#d62828"}, {"font-weight", "bold"}, {"stroke", "#ffffff"},
                      {"stroke-width", "2.5"}, {"paint-order", "stroke"}});
            doc.close();
        }
        doc.close();
    }
    // What each hand showed: its gesture and fingers, where a hand was seen.
    for (std::size_t side = 0; any_hand && side < 2; ++side) {
        const double top = hands_top + static_cast<double>(side) * (band_height + 8);
        const char* hand = side == 0 ? "left hand" : "right hand";
        doc.text(margin, top + 15, hand, {{"font-weight", "bold"}});
        doc.open("g", {{"class", "hand"}, {"data-hand", side == 0 ? "left" : "right"}});
        doc.rect(left, top, plot_width, band_height, {{"fill", "#f7f7f7"}, {"stroke", "#dddddd"}});
        runs<std::string>(
            frames, t1, [&](const TimelineFrame& f) { return f.hands[side]; },
            [&](const std::string& shown, std::int64_t from, std::int64_t to) {
                if (shown.empty()) return;
                const std::string gesture = shown.substr(0, shown.find(' '));
                const double w = static_cast<double>(to - from) * px_per_ms;
                doc.open("rect", {{"x", number(x_of(from))},
                                  {"y", number(top + 2)},
                                  {"width", number(w)},
                                  {"height", number(band_height - 4)},
                                  {"class", "hand-span"},
                                  {"data-gesture", gesture},
                                  {"data-from-ms", std::to_string(from)},
                                  {"data-to-ms", std::to_string(to)},
                                  {"fill", gesture == "none" ? "#d9d9d9" : "#b5c7e8"},
                                  {"stroke", "#ffffff"}});
                doc.title(std::string(hand) + ": " + shown + ", " + std::to_string(from) + " to " + std::to_string(to) + " ms");
                doc.close();
                if (w > 6.0 * static_cast<double>(shown.size())) {
                    doc.text(x_of(from) + 3, top + 15, shown, {{"font-size", "10"}, {"fill", "#333333"}});
                }
            });
        doc.close();
    }
    if (any_pointer) draw_pointer(doc, frames, {t1, px_per_ms, left, plot_width, pointer_top}, x_of);
    doc.close();
    return doc.finish();
}

}  // namespace orv::host
