#include "tracker/tracker.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/configuration.hpp"
#include "engine/constraints.hpp"
#include "hands/addon.hpp"
#include "hands/fingers.hpp"

namespace orv {
namespace {

bool within_unit(float value) noexcept { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool finite(float x, float y, float z) noexcept { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

bool valid_header(const orv_packet& packet) noexcept {
    return packet.timestamp_ms >= 0 && std::isfinite(packet.aspect) && packet.aspect > 0.0f && packet.hand_count <= 2 &&
           packet.hand_world_mask <= 3;
}

bool write_point(float x, float y, float z, float weight, float* out) noexcept {
    if (!finite(x, y, z)) {
        return false;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = weight;
    return true;
}

}  // namespace

std::array<std::int32_t, side_count> observe_packet(const orv_packet& packet, Frame& body, hands::Frame& hands) noexcept {
    frames_from_packet(packet, body, hands);
    const hands::HandObservations observations = hands::hand_observations(hands, body);
    body.fingers = observations.fingers;
    body.contacts = observations.contacts;
    return observations.slots;
}

Tracker::Tracker(std::unique_ptr<Engine> engine) noexcept : engine_(std::move(engine)) { clear(); }

std::unique_ptr<Engine> Tracker::build_engine(std::string_view json) {
    // The reader validates what it returns.
    return std::make_unique<Engine>(parse_configuration(json), Engine::Validated{});
}

void Tracker::load(std::unique_ptr<Engine> engine) noexcept {
    clear();
    engine_ = std::move(engine);
}

void Tracker::clear() noexcept {
    frame_ = Frame{};
    frame_.aspect = 16.0f / 9.0f;
    events_ = nullptr;
    event_count_ = 0;
    hands_ = hands::Frame{};
    hands_.aspect = 1.0f;
    hand_slots_ = {-1, -1};
}

void Tracker::reset(bool recalibrate) noexcept {
    if (recalibrate) {
        engine_->recalibrate();
    } else {
        engine_->restart();
    }
    clear();
}

int Tracker::update(const orv_packet& packet) {
    if (!valid_header(packet)) {
        reset(false);
        throw std::invalid_argument("Invalid frame metadata");
    }
    hand_slots_ = observe_packet(packet, frame_, hands_);

    // Should the engine fail part-way, the view stays empty rather than pointing at a half-built list.
    events_ = nullptr;
    event_count_ = 0;
    const std::span<const Event> events = engine_->update(frame_, frame_.timestamp_ms);
    events_ = events.empty() ? nullptr : events.data();
    event_count_ = events.size();
    return static_cast<int>(event_count_);
}

const Motion* Tracker::event_input(std::size_t index) const noexcept {
    if (index >= event_count_) {
        return nullptr;
    }
    return &engine_->configuration().inputs[events_[index].input_index];
}

bool Tracker::active(std::size_t input) const noexcept {
    return input < engine_->configuration().inputs.size() && engine_->active(input);
}

bool Tracker::coordinate(unsigned point, unsigned space, float out[4]) const noexcept {
    if (out == nullptr || space > 2 || point > 33) {
        return false;
    }
    const FramePoint p = body_point(frame_, static_cast<std::int32_t>(point));
    if (!std::isfinite(p.visibility) || p.visibility < 0.6f || p.visibility > 1.0f) {
        return false;
    }
    if (space == 0) {
        if (!p.has_z || !within_unit(p.x) || !within_unit(p.y)) {
            return false;
        }
        return write_point(p.x, p.y, p.z, p.visibility, out);
    }
    if (!p.has_world) {
        return false;
    }
    const float world_y = space == 2 ? -p.world_y : p.world_y;
    return write_point(p.world_x, world_y, p.world_z, p.visibility, out);
}

bool Tracker::hand_coordinate(unsigned side, unsigned landmark, unsigned space, float out[4]) const noexcept {
    if (out == nullptr || side > 1 || landmark > 20 || space > 2) {
        return false;
    }
    const std::int32_t slot = hand_slots_[side];
    if (slot < 0 || static_cast<std::size_t>(slot) >= hands_.count) {
        return false;
    }
    const hands::Hand& hand = hands_.hands[static_cast<std::size_t>(slot)];
    if (space == 0) {
        const hands::Point3& p = hand.image[landmark];
        return write_point(p.x, p.y, p.z, 1.0f, out);
    }
    if (!hand.has_world) {
        return false;
    }
    const hands::Point3& p = hand.world[landmark];
    return write_point(p.x, space == 2 ? -p.y : p.y, p.z, 1.0f, out);
}

}  // namespace orv
