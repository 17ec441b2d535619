#include "workloads.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/schema.hpp"
#include "engine/engine.hpp"
#include "tracker/tracker.hpp"
#include "frame/frame.hpp"
#include "hands/fingers.hpp"
#include "host/session/scene.hpp"
#include "support/engine_internals.hpp"

namespace orv::bench {
namespace {

constexpr std::int32_t nose = 0;
constexpr std::int32_t left_elbow = 13;
constexpr std::int32_t left_wrist = 15;
constexpr std::int32_t right_wrist = 16;
constexpr std::int32_t left_hip = 23;
constexpr std::int32_t left_ankle = 27;
constexpr std::int32_t right_ankle = 28;
constexpr int motion_frames = 300;  // ten seconds at 30 frames per second

SpatialConstraint zone(std::string id, std::int32_t landmark, Cell cell,
                       ConstraintType type = ConstraintType::required) {
    SpatialConstraint k;
    k.id = std::move(id);
    k.landmark = landmark;
    k.cell = cell;
    k.type = type;
    return k;
}

// A 2 x 2 cell around the left wrist's path at angle a (see recording()).
Cell wrist_cell(float a) {
    return Cell{static_cast<std::int32_t>(std::floor(7.0f + 3.0f * std::cos(a))) - 1,
                static_cast<std::int32_t>(std::floor(4.0f + 6.0f * std::sin(a))) - 1, 2, 2};
}

}  // namespace

const Recording& recording() {
    static const Recording r = [] {
        Recording out;
        scene::Scene scene;
        scene.calibrate([&](const scene::Scene& s) { out.packets.push_back(s.packet()); });
        out.calibration = out.packets.size();
        const Gesture gestures[] = {Gesture::open_palm, Gesture::ok, Gesture::fist, Gesture::v, Gesture::none};
        for (int i = 0; i < motion_frames; ++i) {
            const float a = static_cast<float>(i) * 0.12f;
            scene.place(left_wrist, 7.0f + 3.0f * std::cos(a), 4.0f + 6.0f * std::sin(a));
            scene.place(right_wrist, 2.0f - 3.0f * std::cos(a), 4.0f + 6.0f * std::sin(a));
            scene.place(left_elbow, 7.4f + 1.5f * std::cos(a), 5.5f + 2.0f * std::sin(a));
            scene.place(left_hip, 6.0f, 11.0f + 3.0f * std::sin(a * 0.5f));
            scene.place(left_ankle, 6.0f, 21.0f - 6.0f * std::max(0.0f, std::sin(a * 0.3f)));
            scene.show_hand(HandSide::left, gestures[(i / 20) % 5]);
            scene.show_hand(HandSide::right, gestures[(i / 15 + 2) % 5]);
            scene.advance();
            out.packets.push_back(scene.packet());
        }
        return out;
    }();
    return r;
}

Configuration typical_configuration() {
    Configuration c;
    c.hands = true;
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) * 0.4f;
        Motion m;
        m.id = "input" + std::to_string(i);
        m.mirror = i % 2 == 0;
        m.space = CoordinateSpace::body;
        m.max_duration_ms = 3000;
        m.cooldown_ms = 300;
        m.constraints.push_back(zone("below", nose, {0, 12, 9, 3}, ConstraintType::forbidden));

        Step reach;
        reach.id = "reach";
        reach.mode = StepMode::visited;
        reach.constraints.push_back(zone("hand", left_wrist, wrist_cell(a)));
        SpatialConstraint near = zone("near", left_wrist, wrist_cell(a));
        near.cell.x -= 1;
        near.cell.width += 2;
        near.priority = Priority::low;
        near.tolerance_for = "hand";
        reach.constraints.push_back(near);

        Step both;
        both.id = "both";
        both.mode = StepMode::simultaneous;
        both.constraints.push_back(zone("elbow", left_elbow, {5, 3, 4, 5}));
        SpatialConstraint other = zone("other", right_wrist, wrist_cell(a + 1.0f));
        other.cell = schema::mirrored_cell(other.cell);  // the right wrist moves mirror-wise
        both.constraints.push_back(other);
        both.fingers = {{i % 4 < 2 ? HandSide::left : HandSide::right, Finger::index, FingerPose::extended, 50, 150}};

        Step sweep;
        sweep.id = "sweep";
        sweep.mode = StepMode::ordered;
        SpatialConstraint first = zone("first", left_wrist, wrist_cell(a + 2.0f));
        first.order = 1;
        SpatialConstraint second = zone("second", left_wrist, wrist_cell(a + 2.5f));
        second.order = 2;
        sweep.constraints = {first, second};
        if (i % 2 == 0) {
            sweep.constraints.push_back(zone("hip", left_hip, {4, 12, 4, 2}, ConstraintType::trigger));
        } else {
            SpatialConstraint press = zone("press", right_wrist, {-2, -3, 7, 14}, ConstraintType::interaction);
            press.interaction = InteractionSettings{HandSide::right, Gesture::open_palm, 0};
            sweep.constraints.push_back(press);
        }
        m.steps = {reach, both, sweep};
        c.inputs.push_back(std::move(m));
    }
    return c;
}

namespace {

// Landmarks, cells and step modes cycle; the nose region engages every candidate, the ankle region far
// above the head keeps every attempt running.
Configuration packed_configuration(int per_input) {
    const std::int32_t landmarks[] = {left_wrist, right_wrist, left_elbow, left_hip, left_ankle, right_ankle};
    Configuration c;
    for (int i = 0; i < 64; ++i) {
        Motion m;
        m.id = "input" + std::to_string(i);
        m.mirror = true;
        m.space = i % 2 == 0 ? CoordinateSpace::body : CoordinateSpace::calibrated;
        m.constraints.push_back(zone("away", nose, {0, 14, 9, 3}, ConstraintType::forbidden));
        Step step;
        step.id = "packed";
        step.mode = static_cast<StepMode>(i % 3);
        step.constraints.push_back(zone("face", nose, {2, -3, 5, 5}));
        step.constraints.push_back(zone("never", right_ankle, {-9, -9, 2, 2}));
        for (int k = 0; step.constraints.size() < static_cast<std::size_t>(per_input); ++k) {
            const std::int32_t landmark = landmarks[(i + k) % 6];
            if (step.mode == StepMode::ordered && landmark == right_ankle) continue;  // keeps "never" its lane
            step.constraints.push_back(zone("k" + std::to_string(k), landmark,
                                            {(k * 3 + i) % 12 - 2, (k * 5 + i) % 20 - 3, 2, 2}));
        }
        m.steps.push_back(std::move(step));
        c.inputs.push_back(std::move(m));
    }
    return c;
}

// Compact JSON: the library's own text of every input, without the indentation.
std::string compact_text(const Configuration& configuration) {
    Configuration empty = configuration;
    empty.inputs.clear();
    nlohmann::json document = nlohmann::json::parse(serialize_configuration(empty));
    for (const Motion& input : configuration.inputs) {
        Configuration one;
        one.inputs.push_back(input);
        document["inputs"].push_back(nlohmann::json::parse(serialize_configuration(one)).at("inputs").at(0));
    }
    return document.dump();
}

// The most constraints per input whose text still fits the document limit, searched from a known answer
// so that building the workload stays cheap under callgrind.
template <class Text>
int most_that_fit(const Text& text, int guess) {
    const auto fits = [&](int per_input) {
        try {
            return text(packed_configuration(per_input)).size() <= max_document_bytes;
        } catch (const std::runtime_error&) {  // the library refuses to write a text over the limit
            return false;
        }
    };
    int n = guess;
    while (n > 3 && !fits(n)) --n;
    while (fits(n + 1)) ++n;
    return n;
}

}  // namespace

std::string largest_document() {
    return compact_text(packed_configuration(most_that_fit(compact_text, 120)));
}

std::string megabyte_document() {
    const auto text = [](const Configuration& c) { return serialize_configuration(c); };
    return text(packed_configuration(most_that_fit(text, 26)));
}

double evaluated_constraints_per_frame(const Configuration& configuration) {
    Engine engine(configuration);
    const Recording& r = recording();
    double total = 0.0;
    for (std::size_t i = 0; i < r.packets.size(); ++i) {
        Frame frame;
        hands::Frame hands;
        observe_packet(r.packets[i], frame, hands);
        engine.update(frame, frame.timestamp_ms);
        if (i < r.calibration) continue;
        for (const CandidatePair& pair : internals(engine).candidates) {
            for (const GenericCandidate& c : pair) {
                if (!c.engaged) continue;
                total += static_cast<double>(c.bounds[0] + (c.bounds[c.step + 1] - c.bounds[c.step]));
            }
        }
    }
    return total / static_cast<double>(r.packets.size() - r.calibration);
}

Player::Player(orv_tracker* tracker) : tracker_(tracker) {
    const Recording& r = recording();
    for (std::size_t i = 0; i < r.calibration; ++i) orv_update(tracker_, &r.packets[i]);
    packets_.assign(r.packets.begin() + static_cast<std::ptrdiff_t>(r.calibration), r.packets.end());
    t_ = r.packets[r.calibration - 1].timestamp_ms;
    sequence_ = r.packets[r.calibration - 1].sequence;
}

int Player::next() {
    orv_packet& p = packets_[at_];
    p.timestamp_ms = (t_ += 33);
    p.sequence = ++sequence_;
    at_ = (at_ + 1) % packets_.size();
    return orv_update(tracker_, &p);
}

}  // namespace orv::bench
