#include "host/session/scene.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orv::scene {
namespace {

// Upright pose in grid units: one cell is a fifth of the shoulder width, the shoulder midpoint is (4.5, 3.5).
constexpr std::array<Vec2, body_point_count> default_pose{{
    {4.5f, 0.5f},                                  // 0 nose
    {4.8f, 0.0f}, {5.05f, 0.0f}, {5.3f, 0.05f},    // 1-3 left eye inner, eye, outer
    {4.2f, 0.0f}, {3.95f, 0.0f}, {3.7f, 0.05f},    // 4-6 right eye inner, eye, outer
    {5.7f, 0.3f}, {3.3f, 0.3f},                    // 7-8 left, right ear
    {4.85f, 1.1f}, {4.15f, 1.1f},                  // 9-10 mouth left, right
    {7.0f, 3.5f}, {2.0f, 3.5f},                    // 11-12 shoulders
    {7.4f, 7.0f}, {1.6f, 7.0f},                    // 13-14 elbows
    {7.6f, 10.0f}, {1.4f, 10.0f},                  // 15-16 wrists
    {7.7f, 11.0f}, {1.3f, 11.0f},                  // 17-18 pinky
    {7.5f, 11.2f}, {1.5f, 11.2f},                  // 19-20 index
    {7.3f, 10.7f}, {1.7f, 10.7f},                  // 21-22 thumb
    {6.0f, 11.0f}, {3.0f, 11.0f},                  // 23-24 hips
    {6.0f, 16.0f}, {3.0f, 16.0f},                  // 25-26 knees
    {6.0f, 21.0f}, {3.0f, 21.0f},                  // 27-28 ankles
    {6.1f, 21.5f}, {2.9f, 21.5f},                  // 29-30 heels
    {6.3f, 22.0f}, {2.7f, 22.0f},                  // 31-32 feet
}};

constexpr float metres_per_cell = 0.08f;  // a 40 cm shoulder width
constexpr float hip_row = 11.0f;

void check_landmark(std::int32_t landmark) {
    if (landmark < 0 || landmark >= static_cast<std::int32_t>(body_point_count)) {
        throw std::out_of_range("Scene: body landmark index must be 0 to 32");
    }
}

std::size_t side_index(HandSide side) { return side == HandSide::left ? 0 : 1; }

// Hand built in a local frame of palm units, before placing: x along the thumb direction, y down the image,
// z towards the camera negative. One palm unit is a fifth of the shoulder width.
struct Point {
    float x, y, z;
};

Point add(Point a, Point b, float k) { return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }

std::array<Point, hands::hand_point_count> build_hand(const HandShape& shape) {
    std::array<Point, hands::hand_point_count> p{};
    p[0] = {0.0f, 0.0f, 0.0f};

    // Four fingers: knuckles across the top of the palm, index nearest the thumb.
    constexpr std::array<float, 4> knuckle_x{0.45f, 0.15f, -0.15f, -0.45f};
    constexpr std::array<float, 4> knuckle_y{-1.8f, -1.9f, -1.85f, -1.7f};
    constexpr std::array<float, 3> straight_length{0.7f, 0.5f, 0.4f};
    constexpr std::array<float, 3> folded_length{0.6f, 0.45f, 0.35f};
    for (std::size_t f = 0; f < 4; ++f) {
        const std::size_t base = 5 + 4 * f;
        p[base] = {knuckle_x[f], knuckle_y[f], 0.0f};
        if (shape.extended[f + 1]) {
            for (std::size_t s = 0; s < 3; ++s) p[base + s + 1] = add(p[base + s], {0.0f, -1.0f, 0.0f}, straight_length[s]);
        } else {
            // Curled towards the camera and back into the palm: each segment turns 120 degrees, so both
            // measured joints read fully folded.
            const std::array<Point, 3> dir{{{0.0f, -0.5f, -0.8660254f}, {0.0f, 1.0f, 0.0f}, {0.0f, -0.5f, 0.8660254f}}};
            for (std::size_t s = 0; s < 3; ++s) p[base + s + 1] = add(p[base + s], dir[s], folded_length[s]);
        }
    }

    // Thumb: base out from the wrist, then straight along the diagonal, or tucked across the palm.
    p[1] = {0.4f, -0.4f, 0.0f};
    if (shape.pinch) {
        // Thumb tip just beside the index fingertip, the chain straight between base and tip.
        const Point tip = add(p[8], {1.0f, 0.0f, 0.0f}, 0.05f);
        for (std::size_t s = 2; s <= 4; ++s) {
            const float k = static_cast<float>(s - 1) / 3.0f;
            p[s] = {p[1].x + (tip.x - p[1].x) * k, p[1].y + (tip.y - p[1].y) * k, p[1].z + (tip.z - p[1].z) * k};
        }
    } else if (shape.extended[0]) {
        const Point d{0.70710678f, -0.70710678f, 0.0f};
        p[2] = add(p[1], d, 0.5f);
        p[3] = add(p[2], d, 0.4f);
        p[4] = add(p[3], d, 0.35f);
    } else {
        const std::array<Point, 3> dir{{{0.70710678f, -0.70710678f, 0.0f},
                                        {-0.96592583f, -0.25881905f, 0.0f},
                                        {0.25881905f, 0.96592583f, 0.0f}}};
        p[2] = add(p[1], dir[0], 0.45f);
        p[3] = add(p[2], dir[1], 0.4f);
        p[4] = add(p[3], dir[2], 0.3f);
    }
    return p;
}

float length(Point a, Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

}  // namespace

HandShape hand_shape(Gesture gesture) {
    HandShape shape;
    switch (gesture) {
        case Gesture::thumb: shape.extended = {true, false, false, false, false}; break;
        case Gesture::v: shape.extended = {false, true, true, false, false}; break;
        case Gesture::ok:
            shape.extended = {true, false, true, true, true};  // the pinching thumb reads straight
            shape.pinch = true;
            break;
        case Gesture::open_palm: shape.extended = {true, true, true, true, true}; break;
        case Gesture::fist: shape.extended = {false, false, false, false, false}; break;
        case Gesture::none: shape.extended = {false, true, false, true, false}; break;
    }
    return shape;
}

Vec2 default_position(std::int32_t landmark) {
    check_landmark(landmark);
    return default_pose[static_cast<std::size_t>(landmark)];
}

Scene::Scene(SceneSetup setup) : setup_(setup), timestamp_ms_(setup.start_ms), sequence_(setup.first_sequence) {
    reset_pose();
}

Grid Scene::grid() const {
    Grid g;
    g.valid = true;
    g.calibrated = true;
    g.origin = setup_.shoulder_mid;
    g.axis = {1.0f, 0.0f};
    g.scale = setup_.shoulder_width / 5.0f;
    g.reference_width = setup_.shoulder_width;
    return g;
}

Vec2 Scene::image_of(Vec2 grid_position) const { return grid().metric(grid_position); }

Vec2 Scene::normalised_of(Vec2 grid_position) const {
    const Vec2 image = image_of(grid_position);
    return {image.x / setup_.aspect, image.y};
}

Scene& Scene::stand_at(Vec2 shoulder_mid, float shoulder_width) {
    setup_.shoulder_mid = shoulder_mid;
    setup_.shoulder_width = shoulder_width;
    return *this;
}

Scene& Scene::set_aspect(float aspect) {
    setup_.aspect = aspect;
    return *this;
}

Scene& Scene::place(std::int32_t landmark, Vec2 grid_position) {
    check_landmark(landmark);
    const auto i = static_cast<std::size_t>(landmark);
    positions_[i] = grid_position;
    visibility_[i] = 1.0f;
    raw_[i].reset();
    return *this;
}

Vec2 Scene::position(std::int32_t landmark) const {
    check_landmark(landmark);
    return positions_[static_cast<std::size_t>(landmark)];
}

Scene& Scene::hide(std::int32_t landmark) { return set_visibility(landmark, 0.0f); }

Scene& Scene::set_visibility(std::int32_t landmark, float visibility) {
    check_landmark(landmark);
    const auto i = static_cast<std::size_t>(landmark);
    visibility_[i] = visibility;
    raw_[i].reset();
    return *this;
}

Scene& Scene::reset_pose() {
    positions_ = default_pose;
    visibility_.fill(1.0f);
    for (auto& r : raw_) r.reset();
    return *this;
}

Scene& Scene::set_raw(std::int32_t landmark, const orv_body_landmark& record) {
    check_landmark(landmark);
    raw_[static_cast<std::size_t>(landmark)] = record;
    return *this;
}

Scene& Scene::show_hand(HandSide side, Gesture gesture) { return show_hand(side, hand_shape(gesture)); }

Scene& Scene::show_hand(HandSide side, HandShape shape) {
    for (auto& h : hands_) {
        if (h.side == side) {
            h.shape = shape;
            return *this;
        }
    }
    if (hands_.size() >= 2) throw std::length_error("Scene: at most two hands");
    hands_.push_back({side, {}, shape});
    return *this;
}

Scene& Scene::show_hand_at(Vec2 wrist_grid_position, HandShape shape) {
    if (hands_.size() >= 2) throw std::length_error("Scene: at most two hands");
    hands_.push_back({std::nullopt, wrist_grid_position, shape});
    return *this;
}

Scene& Scene::hide_hand(HandSide side) {
    std::erase_if(hands_, [side](const HandSpec& h) { return h.side == side; });
    return *this;
}

Scene& Scene::hide_hands() {
    hands_.clear();
    return *this;
}

Scene& Scene::observe(HandSide side, Finger finger, float value, float confidence) {
    finger_overrides_[side_index(side)][static_cast<std::size_t>(finger)] = {true, {value, confidence}};
    return *this;
}

Scene& Scene::observe_contact(HandSide side, float ratio, float confidence) {
    contact_overrides_[side_index(side)] = HandContact{ratio, confidence};
    return *this;
}

Scene& Scene::clear_observations() {
    finger_overrides_ = {};
    contact_overrides_ = {};
    return *this;
}

Scene& Scene::advance() { return advance(setup_.step_ms); }

Scene& Scene::advance(std::int64_t ms) {
    timestamp_ms_ += ms;
    ++sequence_;
    return *this;
}

Scene& Scene::set_time(std::int64_t timestamp_ms) {
    timestamp_ms_ = timestamp_ms;
    ++sequence_;
    return *this;
}

void Scene::hold(std::int64_t duration_ms, std::size_t min_frames, const std::function<void(const Scene&)>& each) {
    const std::int64_t start = timestamp_ms_;
    std::size_t frames = 0;
    for (;;) {
        each(*this);
        ++frames;
        if (timestamp_ms_ - start >= duration_ms && frames >= min_frames) return;
        advance();
    }
}

orv_body_landmark Scene::body_record(std::int32_t landmark) const {
    const auto i = static_cast<std::size_t>(landmark);
    if (raw_[i]) return *raw_[i];
    const Vec2 grid_position = positions_[i];
    const Vec2 n = normalised_of(grid_position);
    orv_body_landmark r{};
    r.x = n.x;
    r.y = n.y;
    r.z = 0.0f;
    r.visibility = visibility_[i];
    if (setup_.body_world) {
        r.world_x = (grid_position.x - 4.5f) * metres_per_cell;
        r.world_y = (grid_position.y - hip_row) * metres_per_cell;
        r.world_z = 0.0f;
        r.world_flag = 1.0f;
    }
    return r;
}

Vec2 Scene::hand_wrist_normalised(const HandSpec& hand) const {
    if (!hand.side) return normalised_of(hand.wrist);
    const orv_body_landmark wrist = body_record(*hand.side == HandSide::left ? 15 : 16);
    return {wrist.x, wrist.y};
}

orv_hand Scene::hand_record(const HandSpec& hand) const {
    // The thumb points towards the body's centre line: image left for the left hand, right for the right.
    bool left_hand = false;
    if (hand.side) {
        left_hand = *hand.side == HandSide::left;
    } else {
        left_hand = hand.wrist.x >= 4.5f;
    }
    const float thumb_direction = left_hand ? -1.0f : 1.0f;
    const float unit = setup_.shoulder_width / 5.0f;
    const float world_unit = metres_per_cell;  // one palm unit is one cell
    const Vec2 wrist = hand_wrist_normalised(hand);

    orv_hand record{};
    const auto points = build_hand(hand.shape);
    for (std::size_t j = 0; j < points.size(); ++j) {
        const Point& p = points[j];
        orv_hand_landmark& out = record.landmarks[j];
        out.x = wrist.x + thumb_direction * p.x * unit / setup_.aspect;
        out.y = wrist.y + p.y * unit;
        out.z = p.z * unit / setup_.aspect;
        out.world_x = thumb_direction * p.x * world_unit;
        out.world_y = p.y * world_unit;
        out.world_z = p.z * world_unit;
    }
    return record;
}

float Scene::contact_ratio(const HandShape& shape) const {
    const auto p = build_hand(shape);
    return length(p[4], p[8]) / length(p[5], p[17]);
}

orv_packet Scene::packet() const {
    orv_packet packet{};
    packet.timestamp_ms = timestamp_ms_;
    packet.sequence = sequence_;
    packet.aspect = setup_.aspect;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(body_point_count); ++i) {
        packet.body[i] = body_record(i);
    }
    packet.hand_count = static_cast<std::uint32_t>(hands_.size());
    for (std::size_t h = 0; h < hands_.size(); ++h) {
        packet.hands[h] = hand_record(hands_[h]);
        if (setup_.hand_world) packet.hand_world_mask |= 1u << h;
    }
    return packet;
}

Frame Scene::frame() const {
    Frame frame;
    hands::Frame tracked;
    frames_from_packet(packet(), frame, tracked);

    for (const HandSpec& hand : hands_) {
        if (!hand.side) continue;
        const std::size_t side = side_index(*hand.side);
        if (!(frame.points[side == 0 ? 15 : 16].visibility >= 0.6f)) continue;  // unassignable without its wrist
        for (std::size_t f = 0; f < finger_count; ++f) {
            const bool straight = hand.shape.extended[f] || (f == 0 && hand.shape.pinch);
            frame.fingers[side][f] = {straight ? 1.0f : 0.0f, 1.0f};
        }
        frame.contacts[side] = {contact_ratio(hand.shape), 1.0f};
    }
    for (std::size_t side = 0; side < side_count; ++side) {
        for (std::size_t f = 0; f < finger_count; ++f) {
            if (finger_overrides_[side][f].set) frame.fingers[side][f] = finger_overrides_[side][f].value;
        }
        if (contact_overrides_[side]) frame.contacts[side] = *contact_overrides_[side];
    }
    return frame;
}

hands::Frame Scene::hands_frame() const {
    Frame body;
    hands::Frame frame;
    frames_from_packet(packet(), body, frame);
    return frame;
}

}  // namespace orv::scene
