#include "host/pictures/configuration_picture.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "input/landmark.hpp"
#include "host/session/scene.hpp"
#include "host/pictures/svg.hpp"

namespace orv::host {
namespace {

using svg::Attrs;
using svg::number;

constexpr double cell_px = 22.0;
constexpr double margin = 16.0;
constexpr double row_label_width = 26.0;
constexpr double column_label_height = 16.0;
constexpr double legend_gap = 24.0;
constexpr double legend_width = 540.0;
constexpr double line_height = 14.0;
constexpr std::size_t legend_columns = 80;  // characters of 11 px text that fit legend_width (bold: fewer)
constexpr std::size_t constraints_per_panel = 12;
constexpr std::size_t steps_per_panel = 4;
constexpr std::int32_t grid_min = -9;
constexpr std::int32_t grid_end = 18;

// The cells a picture shows: x0 <= x < x1, y0 <= y < y1.
struct View {
    std::int32_t x0 = -1, y0 = -2, x1 = 10, y1 = 12;
};

// A run of one scope's constraints drawn on one panel. step is -1 for the input's own constraints.
struct Part {
    int step = -1;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool continued = false;
};

struct Panel {
    std::vector<Part> parts;
};

const std::vector<SpatialConstraint>& scope(const Motion& motion, int step) {
    return step < 0 ? motion.constraints : motion.steps[static_cast<std::size_t>(step)].constraints;
}

Cell mirrored_cell(const Cell& cell) { return Cell{9 - (cell.x + cell.width), cell.y, cell.width, cell.height}; }

void include(View& view, const Cell& cell) {
    view.x0 = std::max(grid_min, std::min(view.x0, cell.x - 1));
    view.y0 = std::max(grid_min, std::min(view.y0, cell.y - 1));
    view.x1 = std::min(grid_end, std::max(view.x1, cell.x + cell.width + 1));
    view.y1 = std::min(grid_end, std::max(view.y1, cell.y + cell.height + 1));
}

View view_of(const Motion& motion) {
    View view;
    for (int s = -1; s < static_cast<int>(motion.steps.size()); ++s) {
        for (const SpatialConstraint& c : scope(motion, s)) {
            include(view, c.cell);
            if (motion.mirror) include(view, mirrored_cell(c.cell));
        }
    }
    return view;
}

// Splits an input into panels of at most a few steps and a dozen constraints; a step with more
// constraints than fit continues on the next panel.
std::vector<Panel> panels_of(const Motion& motion) {
    std::vector<Panel> panels(1);
    std::size_t used = 0;
    for (int s = -1; s < static_cast<int>(motion.steps.size()); ++s) {
        const std::size_t n = scope(motion, s).size();
        if (s < 0 && n == 0) continue;
        std::size_t begin = 0;
        bool continued = false;
        do {
            Panel& panel = panels.back();
            if (!panel.parts.empty() && (used >= constraints_per_panel || panel.parts.size() >= steps_per_panel)) {
                panels.emplace_back();
                used = 0;
                continue;
            }
            const std::size_t room = constraints_per_panel - used;
            const std::size_t end = std::min(n, begin + std::max<std::size_t>(room, 1));
            panel.parts.push_back(Part{s, begin, end, continued});
            used += end - begin;
            begin = end;
            continued = true;
        } while (begin < n);
    }
    return panels;
}

std::string hand_text(HandSide hand) { return hand == HandSide::left ? "left" : "right"; }

std::string finger_text(Finger finger) {
    static constexpr std::array<const char*, 5> names{"thumb", "index", "middle", "ring", "pinky"};
    const auto i = static_cast<std::size_t>(finger);
    return i < names.size() ? names[i] : "finger";
}

std::string gesture_text(Gesture gesture) {
    static constexpr std::array<const char*, 6> names{"none", "thumb", "v", "ok", "open_palm", "fist"};
    const auto i = static_cast<std::size_t>(gesture);
    return i < names.size() ? names[i] : "gesture";
}

std::string fingers_text(const std::vector<FingerConstraint>& fingers) {
    std::string out;
    for (const FingerConstraint& f : fingers) {
        if (!out.empty()) out += "; ";
        out += hand_text(f.hand) + " " + finger_text(f.finger) + (f.pose == FingerPose::extended ? " extended" : " closed") +
               " (stable " + std::to_string(f.stable_ms) + " ms, grace " + std::to_string(f.grace_ms) + " ms)";
    }
    return out;
}

std::string mode_text(StepMode mode) {
    switch (mode) {
        case StepMode::visited: return "visited: each region once, in any order";
        case StepMode::simultaneous: return "simultaneous: all regions in the same frame";
        case StepMode::ordered: return "ordered: each landmark's regions in order";
    }
    return "mode";
}

std::string action_mode_text(const Motion& motion) {
    switch (motion.action_mode) {
        case ActionMode::single_press: return "single press";
        case ActionMode::hold: return "hold: keys stay down while the input is active";
        case ActionMode::repeat:
            return "repeat: every " + std::to_string(motion.repeat_interval_ms) + " ms while the input is active";
    }
    return "action mode";
}

std::string keyboard_text(const Motion& motion) {
    if (motion.keyboard.empty()) return "no keyboard actions";
    std::string out = "keys: ";
    for (std::size_t k = 0; k < motion.keyboard.size(); ++k) {
        if (k > 0) out += ", then ";
        const KeyboardAction& a = motion.keyboard[k];
        if (a.type == KeyboardActionType::text) {
            out += "type \u201c" + svg::shorten(a.text, 24) + "\u201d";
            continue;
        }
        for (std::size_t i = 0; i < a.keys.size(); ++i) {
            if (i > 0) out += "+";
            out += svg::key_name(a.keys[i]);
        }
    }
    return svg::shorten(out, 160);
}

std::string cell_text(const Cell& c) {
    std::string out = "cell [" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.width) +
                      ", " + std::to_string(c.height) + "]";
    out += " = x " + std::to_string(c.x) + (c.width > 1 ? " to " + std::to_string(c.x + c.width - 1) : "");
    out += ", y " + std::to_string(c.y) + (c.height > 1 ? " to " + std::to_string(c.y + c.height - 1) : "");
    return out;
}

std::string step_label(int step) { return step < 0 ? "all" : std::to_string(step + 1); }

Vec2 reference_position(std::int32_t landmark) {
    if (landmark == head_landmark) {
        const Vec2 l = scene::default_position(7);
        const Vec2 r = scene::default_position(8);
        return Vec2{(l.x + r.x) / 2.0f, (l.y + r.y) / 2.0f};
    }
    if (landmark < 0 || landmark >= static_cast<std::int32_t>(body_point_count)) return Vec2{4.5f, 3.5f};
    return scene::default_position(landmark);
}

std::string landmark_text(std::int32_t landmark) {
    try {
        return std::string(landmark_name(landmark));
    } catch (const std::exception&) {
        return "landmark " + std::to_string(landmark);
    }
}

struct Line {
    std::string text;
    bool bold = false;
    std::optional<ConstraintType> swatch;  // a colour square before the text
    bool low = false;                      // swatch dashed: low priority
    int indent = 0;
    Attrs data;
};

// Where labels were put on the grid, so that the next one goes below instead of on top of them.
struct LabelBoxes {
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;

    bool clashes(double x, double y, double width) const {
        for (const Box& b : boxes) {
            if (x < b.x1 && x + width > b.x0 && y - 9 < b.y1 && y + 2 > b.y0) return true;
        }
        return false;
    }

    // A free baseline for a label of this width: at (x, y) or below it down to `bottom`, else above it up
    // to `top`, else the same a little further right. Returns the position taken.
    std::pair<double, double> place(double x, double y, double width, double top, double bottom, double left,
                                    double right) {
        for (int shift = 0; shift < 40; ++shift) {
            const double sx = std::max(left, std::min(x + shift * 24.0, right - width));
            for (double ty = y; ty <= bottom; ty += 10) {
                if (!clashes(sx, ty, width)) return take(sx, ty, width);
            }
            for (double ty = y - 10; ty >= top; ty -= 10) {
                if (!clashes(sx, ty, width)) return take(sx, ty, width);
            }
        }
        return take(std::max(left, std::min(x, right - width)), y, width);
    }

    std::pair<double, double> take(double x, double y, double width) {
        boxes.push_back(Box{x, y - 9, x + width, y + 2});
        return {x, y};
    }
};

class Painter {
public:
    Painter(const Configuration& configuration, const std::vector<std::size_t>& inputs) : configuration_(configuration) {
        for (const std::size_t i : inputs) {
            const Motion& motion = configuration.inputs[i];
            const View view = view_of(motion);
            const std::vector<Panel> panels = panels_of(motion);
            for (std::size_t p = 0; p < panels.size(); ++p) {
                Layout layout{i, view, panels[p], p, panels.size(), {}, {}, 0, 0};
                layout.title = title_lines(layout);
                layout.legend = legend_lines(layout);
                const double grid_h = column_label_height + (view.y1 - view.y0) * cell_px + 4 * line_height;
                const double legend_h = static_cast<double>(layout.legend.size()) * line_height;
                layout.width = margin + row_label_width + (view.x1 - view.x0) * cell_px + legend_gap + legend_width + margin;
                layout.height = margin + static_cast<double>(layout.title.size()) * 16.0 + 8 + std::max(grid_h, legend_h) + margin;
                layouts_.push_back(std::move(layout));
            }
        }
    }

    std::string paint() {
        double width = 400, height = 0;
        for (const Layout& l : layouts_) {
            width = std::max(width, l.width);
            height += l.height;
        }
        svg::Document doc(width, std::max(height, 40.0), "orv configuration picture");
        double top = 0;
        for (const Layout& l : layouts_) {
            panel(doc, l, top, width);
            top += l.height;
        }
        return doc.finish();
    }

private:
    struct Layout {
        std::size_t input;
        View view;
        Panel panel;
        std::size_t index;
        std::size_t count;
        std::vector<std::string> title;
        std::vector<Line> legend;
        double width;
        double height;
    };

    const Motion& motion(const Layout& l) const { return configuration_.inputs[l.input]; }

    std::vector<std::string> title_lines(const Layout& l) const {
        const Motion& m = motion(l);
        std::vector<std::string> lines;
        std::string first = "Input " + std::to_string(l.input + 1) + " of " + std::to_string(configuration_.inputs.size()) +
                            ": " + svg::shorten(m.id, 40);
        if (!m.name.empty()) first += " \u2014 " + svg::shorten(m.name, 80);
        if (l.count > 1) first += "  (panel " + std::to_string(l.index + 1) + " of " + std::to_string(l.count) + ")";
        lines.push_back(first);
        lines.push_back("action \u201c" + svg::shorten(m.action, 40) + "\u201d \u00b7 " + action_mode_text(m) + " \u00b7 " +
                        keyboard_text(m));
        std::string space = m.space == CoordinateSpace::calibrated
                                ? "calibrated space: the grid stays where the shoulders were at calibration (cells keep the live size)"
                                : "body (live) space: the grid follows the shoulders in every frame";
        lines.push_back(space);
        std::string timing = std::string("mirror ") + (m.mirror ? "on: dotted outlines show the other side" : "off");
        timing += " \u00b7 max duration " + (m.max_duration_ms > 0 ? std::to_string(m.max_duration_ms) + " ms" : std::string("none"));
        timing += " \u00b7 cooldown " + std::to_string(m.cooldown_ms) + " ms";
        lines.push_back(timing);
        return lines;
    }

    std::vector<Line> legend_lines(const Layout& l) const {
        const Motion& m = motion(l);
        std::vector<Line> lines;
        if (!m.fingers.empty()) {
            lines.push_back(Line{"Throughout the input: " + fingers_text(m.fingers), true, {}, false, 0, {}});
        }
        for (const Part& part : l.panel.parts) {
            const std::string label = step_label(part.step);
            std::string head;
            Attrs data{{"class", "step-label"}, {"data-step", label}};
            if (part.step < 0) {
                head = "All steps: the input's own constraints, checked throughout";
            } else {
                const Step& step = m.steps[static_cast<std::size_t>(part.step)];
                head = "Step " + label + " of " + std::to_string(m.steps.size()) + " \u201c" + svg::shorten(step.id, 40) + "\u201d";
                if (step.hold_ms > 0) head += " \u00b7 hold " + std::to_string(step.hold_ms) + " ms";
                head += " \u00b7 " + mode_text(step.mode);
                data.push_back({"data-step-id", step.id});
                data.push_back({"data-hold-ms", std::to_string(step.hold_ms)});
            }
            if (part.continued) head += " (continued)";
            lines.push_back(Line{head, true, {}, false, 0, data});
            if (part.step >= 0 && !part.continued) {
                const Step& step = m.steps[static_cast<std::size_t>(part.step)];
                if (!step.fingers.empty()) {
                    lines.push_back(Line{"fingers: " + fingers_text(step.fingers), false, {}, false, 1,
                                         {{"class", "fingers"}, {"data-step", label}}});
                }
            }
            const std::vector<SpatialConstraint>& list = scope(m, part.step);
            for (std::size_t k = part.begin; k < part.end; ++k) {
                const SpatialConstraint& c = list[k];
                std::string text = label + "." + std::to_string(k + 1) + " " + svg::shorten(c.id, 40) + ": " +
                                   landmark_text(c.landmark) + " " + std::string(svg::type_name(c.type)) + " in " +
                                   cell_text(c.cell);
                if (c.priority == Priority::low) {
                    text += " \u00b7 low priority";
                    if (!c.tolerance_for.empty()) text += ", tolerance for " + svg::shorten(c.tolerance_for, 40);
                }
                if (c.order != 0) text += " \u00b7 order group " + std::to_string(c.order);
                if (c.interaction) {
                    text += " \u00b7 " + hand_text(c.interaction->hand) + " hand " + gesture_text(c.interaction->gesture) +
                            ", held " + std::to_string(c.interaction->hold_ms) + " ms";
                }
                if (!c.fingers.empty()) text += " \u00b7 fingers: " + fingers_text(c.fingers);
                lines.push_back(Line{text, false, c.type, c.priority == Priority::low, 1,
                                     {{"class", "constraint-label"}, {"data-step", label}, {"data-constraint", c.id}}});
            }
        }
        lines.push_back(Line{"", false, {}, false, 0, {}});
        lines.push_back(Line{"Colours: green required, red forbidden, orange trigger, purple interaction;", false, {}, false, 0, {}});
        lines.push_back(Line{"dashed outline: low priority (a tolerance); labels: step \u00b7 landmark \u00b7 order group.", false, {}, false, 0, {}});
        // Wrap long lines; continuation lines keep the style but not the swatch.
        std::vector<Line> wrapped;
        for (const Line& line : lines) {
            std::size_t columns = legend_columns - static_cast<std::size_t>(line.indent) * 3 - (line.swatch ? 2 : 0);
            if (line.bold) columns = columns * 7 / 8;
            const std::vector<std::string> parts = svg::wrap(line.text, columns);
            for (std::size_t k = 0; k < parts.size(); ++k) {
                Line w = line;
                w.text = parts[k];
                if (k > 0) {
                    w.swatch.reset();
                    w.indent = line.indent + 1;
                    w.data.clear();
                }
                wrapped.push_back(std::move(w));
            }
        }
        return wrapped;
    }

    void panel(svg::Document& doc, const Layout& l, double top, double doc_width) {
        const Motion& m = motion(l);
        doc.open("g", {{"class", "panel"},
                       {"data-input", m.id},
                       {"data-panel", std::to_string(l.index + 1)},
                       {"data-panels", std::to_string(l.count)},
                       {"data-action", m.action},
                       {"data-space", m.space == CoordinateSpace::calibrated ? "calibrated" : "body"},
                       {"data-mirror", m.mirror ? "1" : "0"}});
        if (top > 0) doc.line(0, top, doc_width, top, {{"stroke", "#bbbbbb"}});
        double y = top + margin + 12;
        for (std::size_t k = 0; k < l.title.size(); ++k) {
            // Average advance of a character: about 6.4 px at 11 px, 8.6 px at 14 px bold.
            const double advance = k == 0 ? 8.6 : 6.4;
            const std::string shown = svg::shorten(l.title[k], static_cast<std::size_t>((doc_width - 2 * margin) / advance));
            if (k == 0) {
                doc.text(margin, y, shown, {{"class", "title"}, {"font-size", "14"}, {"font-weight", "bold"}});
            } else {
                doc.text(margin, y, shown, {{"class", "subtitle"}, {"fill", "#333333"}});
            }
            y += 16;
        }
        const double grid_top = y + 8 + column_label_height;
        const double grid_left = margin + row_label_width;
        grid(doc, l, grid_left, grid_top);
        const double legend_left = grid_left + (l.view.x1 - l.view.x0) * cell_px + legend_gap;
        legend(doc, l, legend_left, y + 8 + 11);
        doc.close();
    }

    double px(const Layout& l, double left, double u) const { return left + (u - l.view.x0) * cell_px; }
    double py(const Layout& l, double top, double v) const { return top + (v - l.view.y0) * cell_px; }

    void grid(svg::Document& doc, const Layout& l, double left, double top) {
        const Motion& m = motion(l);
        const View& v = l.view;
        const double w = (v.x1 - v.x0) * cell_px;
        const double h = (v.y1 - v.y0) * cell_px;
        const std::string clip = "clip" + std::to_string(clip_serial_++);
        doc.open("g", {{"class", "grid"},
                       {"data-x0", std::to_string(v.x0)},
                       {"data-y0", std::to_string(v.y0)},
                       {"data-x1", std::to_string(v.x1)},
                       {"data-y1", std::to_string(v.y1)},
                       {"data-left", number(left)},
                       {"data-top", number(top)},
                       {"data-cell-px", number(cell_px)}});
        doc.open("clipPath", {{"id", clip}});
        doc.rect(left, top, w, h, {});
        doc.close();
        doc.rect(left, top, w, h, {{"fill", "#fafafa"}, {"stroke", "#888888"}});
        for (std::int32_t x = v.x0; x <= v.x1; ++x) {
            doc.line(px(l, left, x), top, px(l, left, x), top + h, {{"stroke", "#e2e2e2"}});
            if (x < v.x1) {
                doc.text(px(l, left, x + 0.5), top - 4, std::to_string(x),
                         {{"class", "column"}, {"font-size", "9"}, {"text-anchor", "middle"}, {"fill", "#666666"}});
            }
        }
        for (std::int32_t y = v.y0; y <= v.y1; ++y) {
            doc.line(left, py(l, top, y), left + w, py(l, top, y), {{"stroke", "#e2e2e2"}});
            if (y < v.y1) {
                doc.text(left - 4, py(l, top, y + 0.5) + 3, std::to_string(y),
                         {{"class", "row"}, {"font-size", "9"}, {"text-anchor", "end"}, {"fill", "#666666"}});
            }
        }
        // The nine by seven cells around the shoulders.
        doc.rect(px(l, left, 0), py(l, top, 0), 9 * cell_px, 7 * cell_px,
                 {{"class", "nominal"}, {"fill", "none"}, {"stroke", "#9a9a9a"}, {"stroke-width", "1.5"}});
        body(doc, l, left, top, clip);
        constraints(doc, l, left, top, top + h);
        // Axes and the orientation, under the grid.
        const double below = top + h + 14;
        doc.text(left, below, "x \u2192 towards the user's left shoulder \u00b7 y \u2193 down \u00b7 one cell = \u2155 shoulder width",
                 {{"class", "axes"}, {"fill", "#444444"}});
        doc.text(left, below + line_height,
                 "Seen from the camera: the user's right hand is on the picture's left.", {{"fill", "#444444"}});
        doc.text(left, below + 2 * line_height,
                 m.space == CoordinateSpace::calibrated ? "Grid as calibrated: shoulder midpoint at (4.5, 3.5)."
                                                        : "Live grid: shoulder midpoint always at (4.5, 3.5).",
                 {{"class", "space"}, {"fill", "#444444"}});
        doc.close();
    }

    void bone(svg::Document& doc, const Layout& l, double left, double top, std::int32_t a, std::int32_t b) {
        const Vec2 p = reference_position(a);
        const Vec2 q = reference_position(b);
        doc.line(px(l, left, p.x), py(l, top, p.y), px(l, left, q.x), py(l, top, q.y), {});
    }

    void body(svg::Document& doc, const Layout& l, double left, double top, const std::string& clip) {
        doc.open("g", {{"class", "body"},
                       {"clip-path", "url(#" + clip + ")"},
                       {"stroke", "#9aa4b0"},
                       {"stroke-width", "4"},
                       {"stroke-linecap", "round"},
                       {"fill", "none"}});
        static constexpr std::array<std::array<std::int32_t, 2>, 16> bones{{{11, 12},
                                                                            {11, 23},
                                                                            {12, 24},
                                                                            {23, 24},
                                                                            {11, 13},
                                                                            {13, 15},
                                                                            {12, 14},
                                                                            {14, 16},
                                                                            {23, 25},
                                                                            {25, 27},
                                                                            {24, 26},
                                                                            {26, 28},
                                                                            {27, 31},
                                                                            {28, 32},
                                                                            {15, 19},
                                                                            {16, 20}}};
        for (const auto& b : bones) bone(doc, l, left, top, b[0], b[1]);
        const Vec2 head = reference_position(head_landmark);
        doc.circle(px(l, left, head.x), py(l, top, head.y), 1.3 * cell_px, {{"fill", "#eef1f4"}});
        doc.line(px(l, left, 4.5), py(l, top, head.y + 1.3), px(l, left, 4.5), py(l, top, 3.5), {});
        doc.close();
        // The grid's origin: the shoulder midpoint.
        const double ox = px(l, left, 4.5), oy = py(l, top, 3.5);
        doc.open("g", {{"class", "origin"}, {"stroke", "#333333"}, {"stroke-width", "1.5"}});
        doc.line(ox - 5, oy, ox + 5, oy, {});
        doc.line(ox, oy - 5, ox, oy + 5, {});
        doc.close();
        // Every landmark a constraint of the panel names, at its reference position.
        std::vector<std::int32_t> used;
        const Motion& m = motion(l);
        for (const Part& part : l.panel.parts) {
            const std::vector<SpatialConstraint>& list = scope(m, part.step);
            for (std::size_t k = part.begin; k < part.end; ++k) {
                used.push_back(list[k].landmark);
                if (m.mirror) used.push_back(mirrored_landmark(list[k].landmark));
            }
        }
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (const std::int32_t landmark : used) {
            const Vec2 p = reference_position(landmark);
            const double x = px(l, left, p.x), y = py(l, top, p.y);
            const std::string name = landmark_text(landmark);
            doc.circle(x, y, 3.5,
                       {{"class", "landmark"},
                        {"data-landmark", name},
                        {"data-u", number(p.x)},
                        {"data-v", number(p.y)},
                        {"fill", "#1f4e79"},
                        {"clip-path", "url(#" + clip + ")"}});
            if (p.x >= l.view.x0 && p.x < l.view.x1 && p.y >= l.view.y0 && p.y < l.view.y1) {
                doc.text(x + 5, y + 12, name,
                         {{"class", "landmark-name"},
                          {"font-size", "9"},
                          {"fill", "#1f4e79"},
                          {"stroke", "#ffffff"},
                          {"stroke-width", "2.5"},
                          {"paint-order", "stroke"}});
            }
        }
    }

    void rectangle(svg::Document& doc, const Layout& l, double left, double top, const SpatialConstraint& c,
                   const std::string& step, std::size_t number_in_scope, bool mirrored) {
        const Cell cell = mirrored ? mirrored_cell(c.cell) : c.cell;
        const std::int32_t landmark = mirrored ? mirrored_landmark(c.landmark) : c.landmark;
        const std::string colour(svg::type_colour(c.type));
        const bool low = c.priority == Priority::low;
        Attrs attrs{{"x", number(px(l, left, cell.x))},
                    {"y", number(py(l, top, cell.y))},
                    {"width", number(cell.width * cell_px)},
                    {"height", number(cell.height * cell_px)},
                    {"class", mirrored ? "constraint mirrored" : "constraint"},
                    {"data-step", step},
                    {"data-constraint", c.id},
                    {"data-landmark", landmark_text(landmark)},
                    {"data-type", std::string(svg::type_name(c.type))},
                    {"data-priority", low ? "low" : "high"},
                    {"data-order", std::to_string(c.order)},
                    {"data-cell", std::to_string(cell.x) + " " + std::to_string(cell.y) + " " + std::to_string(cell.width) +
                                      " " + std::to_string(cell.height)},
                    {"data-mirrored", mirrored ? "1" : "0"},
                    {"fill", colour},
                    {"fill-opacity", mirrored ? "0.05" : (low ? "0.10" : "0.22")},
                    {"stroke", colour},
                    {"stroke-width", low || mirrored ? "1.5" : "2"}};
        if (mirrored) {
            attrs.push_back({"stroke-dasharray", "2 3"});
        } else if (low) {
            attrs.push_back({"stroke-dasharray", "6 3"});
        }
        doc.open("rect", attrs);
        doc.title(step + "." + std::to_string(number_in_scope) + " " + c.id + ": " + landmark_text(landmark) + " " +
                  std::string(svg::type_name(c.type)) + (mirrored ? " (mirrored)" : ""));
        doc.close();
    }

    void constraints(svg::Document& doc, const Layout& l, double left, double top, double bottom) {
        const Motion& m = motion(l);
        LabelBoxes labels;
        doc.open("g", {{"class", "constraints"}});
        for (int pass = 0; pass < (m.mirror ? 2 : 1); ++pass) {
            const bool mirrored = pass == 1;
            for (const Part& part : l.panel.parts) {
                const std::string step = step_label(part.step);
                const std::vector<SpatialConstraint>& list = scope(m, part.step);
                for (std::size_t k = part.begin; k < part.end; ++k) rectangle(doc, l, left, top, list[k], step, k + 1, mirrored);
            }
        }
        // Labels last, so that no rectangle covers them: step, landmark and order group.
        for (int pass = 0; pass < (m.mirror ? 2 : 1); ++pass) {
            const bool mirrored = pass == 1;
            for (const Part& part : l.panel.parts) {
                const std::string step = step_label(part.step);
                const std::vector<SpatialConstraint>& list = scope(m, part.step);
                for (std::size_t k = part.begin; k < part.end; ++k) {
                    const SpatialConstraint& c = list[k];
                    const Cell cell = mirrored ? mirrored_cell(c.cell) : c.cell;
                    std::string text = step + "\u00b7" + landmark_text(mirrored ? mirrored_landmark(c.landmark) : c.landmark);
                    if (c.order != 0) text += " #" + std::to_string(c.order);
                    if (mirrored) text += " (mirror)";
                    const double width = 5.4 * static_cast<double>(text.size());
                    const auto [x, y] = labels.place(px(l, left, cell.x) + 3, py(l, top, cell.y) + 11, width, top + 9, bottom - 2, left + 2,
                                                 px(l, left, l.view.x1) - 2);
                    doc.text(x, y, text,
                             {{"class", "constraint-tag"},
                              {"data-step", step},
                              {"data-constraint", c.id},
                              {"font-size", "9"},
                              {"font-weight", "bold"},
                              {"fill", std::string(svg::type_colour(c.type))},
                              {"stroke", "#ffffff"},
                              {"stroke-width", "2.5"},
                              {"paint-order", "stroke"}});
                }
            }
        }
        doc.close();
    }

    void legend(svg::Document& doc, const Layout& l, double left, double top) {
        doc.open("g", {{"class", "legend"}});
        double y = top;
        for (const Line& line : l.legend) {
            double x = left + line.indent * 14.0;
            if (line.swatch) {
                const std::string colour(svg::type_colour(*line.swatch));
                Attrs attrs{{"fill", colour}, {"fill-opacity", line.low ? "0.10" : "0.3"}, {"stroke", colour}};
                if (line.low) attrs.push_back({"stroke-dasharray", "3 2"});
                doc.rect(x, y - 9, 10, 10, attrs);
                x += 14;
            }
            Attrs attrs = line.data;
            if (line.bold) attrs.push_back({"font-weight", "bold"});
            if (!line.text.empty()) doc.text(x, y, line.text, attrs);
            y += line_height;
        }
        doc.close();
    }

    const Configuration& configuration_;
    std::vector<Layout> layouts_;
    int clip_serial_ = 0;
};

}  // namespace

std::string draw_configuration(const Configuration& configuration, const std::string& only_input) {
    std::vector<std::size_t> inputs;
    for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
        if (only_input.empty() || configuration.inputs[i].id == only_input) inputs.push_back(i);
    }
    if (!only_input.empty() && inputs.empty()) {
        std::string known;
        for (const Motion& m : configuration.inputs) known += (known.empty() ? "" : ", ") + m.id;
        throw std::runtime_error("no input \"" + only_input + "\" in the configuration (inputs: " + known + ")");
    }
    return Painter(configuration, inputs).paint();
}

}  // namespace orv::host
