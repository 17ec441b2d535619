// The exported C interface: the tracker handle, the per-thread error text, the frame packet and the queries.
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "config/configuration.hpp"
#include "orv.h"
#include "tracker/tracker.hpp"

namespace orv {
namespace {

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

}  // namespace
}  // namespace orv

// The handle a host holds is the tracker itself.
struct orv_tracker : orv::Tracker {
    using orv::Tracker::Tracker;
};

extern "C" {

ORV_API int orv_abi_version(void) { return ORV_ABI_VERSION; }

ORV_API int orv_packet_size(void) { return static_cast<int>(sizeof(orv_packet)); }

ORV_API const char* orv_last_error(void) { return orv::last_error.c_str(); }

ORV_API orv_tracker* orv_create(const char* json) {
    return orv::guarded<orv_tracker*>(nullptr, [&] {
        orv::require(json != nullptr, "JSON is null");
        return std::make_unique<orv_tracker>(orv::Tracker::build_engine(json)).release();
    });
}

ORV_API int orv_load(orv_tracker* tracker, const char* json) {
    return orv::guarded(-1, [&] {
        orv::require(tracker != nullptr && json != nullptr, "Tracker or JSON is null");
        // The new engine is complete before anything of the old state is touched.
        tracker->load(orv::Tracker::build_engine(json));
        return 0;
    });
}

ORV_API void orv_destroy(orv_tracker* tracker) { delete tracker; }

ORV_API size_t orv_export(const orv_tracker* tracker, char* buffer, size_t capacity) {
    return orv::guarded<size_t>(0, [&] {
        orv::require(tracker != nullptr, "Tracker is null");
        const std::string text = orv::serialize_configuration(tracker->configuration());
        const size_t length = text.size() + 1;
        if (buffer != nullptr && capacity >= length) {
            std::memcpy(buffer, text.c_str(), length);
        }
        return length;
    });
}

ORV_API void orv_reset(orv_tracker* tracker, int recalibrate) {
    if (tracker != nullptr) {
        tracker->reset(recalibrate != 0);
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
        if (packet == nullptr) {
            tracker->reset(false);
            throw std::invalid_argument("Invalid frame metadata");
        }
        return tracker->update(*packet);
    });
}

ORV_API int orv_event_count(const orv_tracker* tracker) {
    return tracker != nullptr ? static_cast<int>(tracker->events().size()) : 0;
}

ORV_API const char* orv_event_id(const orv_tracker* tracker, unsigned index) {
    const orv::Motion* input = tracker != nullptr ? tracker->event_input(index) : nullptr;
    return input != nullptr ? input->id.c_str() : nullptr;
}

ORV_API const char* orv_event_action(const orv_tracker* tracker, unsigned index) {
    const orv::Motion* input = tracker != nullptr ? tracker->event_input(index) : nullptr;
    return input != nullptr ? input->action.c_str() : nullptr;
}

ORV_API int orv_active(const orv_tracker* tracker, unsigned input) {
    return tracker != nullptr && tracker->active(input) ? 1 : 0;
}

ORV_API int orv_coordinate(const orv_tracker* tracker, unsigned point, unsigned space, float out[4]) {
    return tracker != nullptr && tracker->coordinate(point, space, out) ? 1 : 0;
}

ORV_API int orv_hand_coordinate(const orv_tracker* tracker, unsigned side, unsigned landmark, unsigned space,
                                float out[4]) {
    return tracker != nullptr && tracker->hand_coordinate(side, landmark, space, out) ? 1 : 0;
}

}  // extern "C"
