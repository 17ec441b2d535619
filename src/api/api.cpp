// The exported C interface: the tracker handle, the per-thread error text, the frame packet and the queries.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/frame.hpp"
#include "config/configuration.hpp"
#include "engine/constraints.hpp"
#include "engine/engine.hpp"
#include "hands/addon.hpp"
#include "hands/fingers.hpp"
#include "orv.h"

namespace orv {
namespace {

// Everything a host's handle stands for. Every field but `engine` has one cleared state (see clear).
struct Tracker {
    std::unique_ptr<Engine> engine;
    Frame frame;
    const Event* events = nullptr;  // view into the engine's event list of the last update
    std::size_t event_count = 0;
    hands::Frame hands;
    std::array<std::int32_t, side_count> hand_slots{-1, -1};
};

void clear(Tracker& tracker) noexcept {
    tracker.frame = Frame{};
    tracker.frame.aspect = 16.0f / 9.0f;
    tracker.events = nullptr;
    tracker.event_count = 0;
    tracker.hands = hands::Frame{};
    tracker.hands.aspect = 1.0f;
    tracker.hand_slots = {-1, -1};
}

void reset(Tracker& tracker, bool recalibrate) noexcept {
    if (recalibrate) {
        tracker.engine->recalibrate();
    } else {
        tracker.engine->restart();
    }
    clear(tracker);
}

// Message of the last failure of an exported function on this thread; success never clears it.
thread_local std::string last_error;

void remember(const char* message) noexcept {
    try {
        last_error.assign(message);
    } catch (...) {
        // The text did not fit in memory; this one fits the string's inline room and cannot fail.
        last_error.assign(std::bad_alloc().what());
    }
}

// The boundary of every exported function that can fail: no exception reaches the host. The message goes
// to the thread's error text and the function returns its failure value.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        remember(error.what());
    } catch (...) {
        remember("Unknown native failure");
    }
    return failure;
}

void require(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
}

std::unique_ptr<Engine> build_engine(const char* json) {
    // The reader validates what it returns.
    return std::make_unique<Engine>(parse_configuration(std::string_view(json)), Engine::Validated{});
}

bool within_unit(float value) noexcept { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool finite(float x, float y, float z) noexcept { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

bool valid_header(const orv_packet* packet) noexcept {
    return packet != nullptr && packet->timestamp_ms >= 0 && std::isfinite(packet->aspect) && packet->aspect > 0.0f &&
           packet->hand_count <= 2 && packet->hand_world_mask <= 3;
}

// Fills the tracker's frames from an accepted packet, then runs one engine cycle.
int update(Tracker& tracker, const orv_packet& packet) {
    Frame& frame = tracker.frame;
    hands::Frame& hands = tracker.hands;
    frames_from_packet(packet, frame, hands);

    const hands::HandObservations observations = hands::hand_observations(hands, frame);
    frame.fingers = observations.fingers;
    frame.contacts = observations.contacts;
    tracker.hand_slots = observations.slots;

    // Should the engine fail part-way, the view stays empty rather than pointing at a half-built list.
    tracker.events = nullptr;
    tracker.event_count = 0;
    const std::span<const Event> events = tracker.engine->update(frame, frame.timestamp_ms);
    tracker.events = events.empty() ? nullptr : events.data();
    tracker.event_count = events.size();
    return static_cast<int>(tracker.event_count);
}

const Motion* event_input(const Tracker* tracker, unsigned index) noexcept {
    if (tracker == nullptr || index >= tracker->event_count) {
        return nullptr;
    }
    return &tracker->engine->configuration.inputs[tracker->events[index].input_index];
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
}  // namespace orv

// The handle a host holds is the tracker itself.
struct orv_tracker : orv::Tracker {};

extern "C" {

ORV_API int orv_abi_version(void) { return ORV_ABI_VERSION; }

ORV_API int orv_packet_size(void) { return static_cast<int>(sizeof(orv_packet)); }

ORV_API const char* orv_last_error(void) { return orv::last_error.c_str(); }

ORV_API orv_tracker* orv_create(const char* json) {
    return orv::guarded<orv_tracker*>(nullptr, [&] {
        orv::require(json != nullptr, "JSON is null");
        auto tracker = std::make_unique<orv_tracker>();
        orv::clear(*tracker);
        tracker->engine = orv::build_engine(json);
        return tracker.release();
    });
}

ORV_API int orv_load(orv_tracker* tracker, const char* json) {
    return orv::guarded(-1, [&] {
        orv::require(tracker != nullptr && json != nullptr, "Tracker or JSON is null");
        // The new engine is complete before anything of the old state is touched.
        std::unique_ptr<orv::Engine> engine = orv::build_engine(json);
        orv::clear(*tracker);
        tracker->engine.swap(engine);
        return 0;
    });
}

ORV_API void orv_destroy(orv_tracker* tracker) { delete tracker; }

ORV_API size_t orv_export(const orv_tracker* tracker, char* buffer, size_t capacity) {
    return orv::guarded<size_t>(0, [&] {
        orv::require(tracker != nullptr, "Tracker is null");
        const std::string text = orv::serialize_configuration(tracker->engine->configuration);
        const size_t length = text.size() + 1;
        if (buffer != nullptr && capacity >= length) {
            std::memcpy(buffer, text.c_str(), length);
        }
        return length;
    });
}

ORV_API void orv_reset(orv_tracker* tracker, int recalibrate) {
    if (tracker != nullptr) {
        orv::reset(*tracker, recalibrate != 0);
    }
}

ORV_API int orv_camera_start(orv_tracker* tracker, const void* runtime) {
    return orv::guarded(-1, [&]() -> int {
        orv::require(tracker != nullptr && runtime != nullptr, "Tracker or runtime is null");
        throw std::runtime_error("Native capture was not enabled in this build");
    });
}

ORV_API void orv_camera_stop(orv_tracker* tracker) { orv_reset(tracker, 0); }

ORV_API int orv_camera_poll(orv_tracker* tracker, orv_packet* packet) {
    const int result = orv::guarded(-1, [&]() -> int {
        orv::require(tracker != nullptr && packet != nullptr, "Tracker or packet is null");
        throw std::runtime_error("Native capture was not enabled in this build");
    });
    orv_reset(tracker, 0);
    return result;
}

ORV_API int orv_camera_image(const orv_tracker* /*tracker*/, const void** data, int* first, int* second) {
    if (data != nullptr && first != nullptr && second != nullptr) {
        *data = nullptr;
        *first = 0;
        *second = 0;
    }
    return 0;
}

ORV_API int orv_update(orv_tracker* tracker, const orv_packet* packet) {
    return orv::guarded(-1, [&] {
        orv::require(tracker != nullptr, "Tracker is null");
        if (!orv::valid_header(packet)) {
            orv::reset(*tracker, false);
            throw std::invalid_argument("Invalid frame metadata");
        }
        return orv::update(*tracker, *packet);
    });
}

ORV_API int orv_event_count(const orv_tracker* tracker) {
    return tracker != nullptr ? static_cast<int>(tracker->event_count) : 0;
}

ORV_API const char* orv_event_id(const orv_tracker* tracker, unsigned index) {
    const orv::Motion* input = orv::event_input(tracker, index);
    return input != nullptr ? input->id.c_str() : nullptr;
}

ORV_API const char* orv_event_action(const orv_tracker* tracker, unsigned index) {
    const orv::Motion* input = orv::event_input(tracker, index);
    return input != nullptr ? input->action.c_str() : nullptr;
}

ORV_API int orv_active(const orv_tracker* tracker, unsigned input) {
    if (tracker == nullptr || input >= tracker->engine->configuration.inputs.size()) {
        return 0;
    }
    return tracker->engine->active(input) ? 1 : 0;
}

ORV_API int orv_coordinate(const orv_tracker* tracker, unsigned point, unsigned space, float out[4]) {
    if (tracker == nullptr || out == nullptr || space > 2 || point > 33) {
        return 0;
    }
    const orv::FramePoint p = orv::body_point(tracker->frame, static_cast<std::int32_t>(point));
    if (!std::isfinite(p.visibility) || p.visibility < 0.6f || p.visibility > 1.0f) {
        return 0;
    }
    if (space == 0) {
        if (!p.has_z || !orv::within_unit(p.x) || !orv::within_unit(p.y)) {
            return 0;
        }
        return orv::write_point(p.x, p.y, p.z, p.visibility, out) ? 1 : 0;
    }
    if (!p.has_world) {
        return 0;
    }
    const float world_y = space == 2 ? -p.world_y : p.world_y;
    return orv::write_point(p.world_x, world_y, p.world_z, p.visibility, out) ? 1 : 0;
}

ORV_API int orv_hand_coordinate(const orv_tracker* tracker, unsigned side, unsigned landmark, unsigned space,
                                float out[4]) {
    if (tracker == nullptr || out == nullptr || side > 1 || landmark > 20 || space > 2) {
        return 0;
    }
    const std::int32_t slot = tracker->hand_slots[side];
    if (slot < 0 || static_cast<std::size_t>(slot) >= tracker->hands.count) {
        return 0;
    }
    const orv::hands::Hand& hand = tracker->hands.hands[static_cast<std::size_t>(slot)];
    if (space == 0) {
        const orv::hands::Point3& p = hand.image[landmark];
        return orv::write_point(p.x, p.y, p.z, 1.0f, out) ? 1 : 0;
    }
    if (!hand.has_world) {
        return 0;
    }
    const orv::hands::Point3& p = hand.world[landmark];
    return orv::write_point(p.x, space == 2 ? -p.y : p.y, p.z, 1.0f, out) ? 1 : 0;
}

}  // extern "C"
