// The tracker: one configuration's engine fed frame packets, with what it saw in the last one. It is what a
// host's handle stands for in the C interface, and what C++ hosts use directly to read the engine's state
// of the very frames that produced the events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/engine.hpp"
#include "frame/frame.hpp"
#include "orv.h"

namespace orv {

// The frames of one packet as the tracker observes them: filed by frames_from_packet, with the hands'
// finger and contact observations derived into the body frame. Returns which hand of `hands` each body
// side's observations came from (-1: none). Never allocates and never fails.
std::array<std::int32_t, side_count> observe_packet(const orv_packet& packet, Frame& body, hands::Frame& hands) noexcept;

class Tracker {
public:
    // Takes an engine built from a validated configuration; never null.
    explicit Tracker(std::unique_ptr<Engine> engine) noexcept;

    // Reads and validates a configuration text; throws with the reader's message when it is refused.
    static std::unique_ptr<Engine> build_engine(std::string_view json);

    // Replaces the engine; everything seen so far is dropped, the new one starts uncalibrated.
    void load(std::unique_ptr<Engine> engine) noexcept;

    // Feeds one packet and returns how many events it produced. A packet whose header is invalid drops the
    // running attempts and throws std::invalid_argument("Invalid frame metadata").
    int update(const orv_packet& packet);

    // Drops running attempts; with recalibrate also the calibration.
    void reset(bool recalibrate) noexcept;

    const Engine& engine() const noexcept { return *engine_; }
    const Configuration& configuration() const noexcept { return engine_->configuration(); }
    // The events of the last update, in the engine's order.
    std::span<const Event> events() const noexcept { return {events_, event_count_}; }
    // The input of the index-th event of the last update, or null.
    const Motion* event_input(std::size_t index) const noexcept;
    bool active(std::size_t input) const noexcept;
    // The body frame of the last packet, with the hand observations derived into it.
    const Frame& frame() const noexcept { return frame_; }

    // A body landmark (0 to 33) of the last packet in image (0), world (1) or world with y up (2) space as
    // x, y, z, visibility; false when it was not seen well enough or lies outside the image.
    bool coordinate(unsigned point, unsigned space, float out[4]) const noexcept;
    // A hand landmark (0 to 20) of the library's side 0 (left) or 1 (right) in the same spaces, with weight
    // 1; false when that hand was not seen.
    bool hand_coordinate(unsigned side, unsigned landmark, unsigned space, float out[4]) const noexcept;

private:
    void clear() noexcept;

    std::unique_ptr<Engine> engine_;
    Frame frame_;
    const Event* events_ = nullptr;  // view into the engine's event list of the last update
    std::size_t event_count_ = 0;
    hands::Frame hands_;
    std::array<std::int32_t, side_count> hand_slots_{-1, -1};
};

}  // namespace orv
