// Helpers for tests that drive the library through its C interface only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "orv.h"
#include "host/session/scene.hpp"

namespace orv::test {

struct TrackerDeleter {
    void operator()(orv_tracker* tracker) const { orv_destroy(tracker); }
};
using TrackerPtr = std::unique_ptr<orv_tracker, TrackerDeleter>;

// One input: the right wrist raised into cell (1, -2), above the right shoulder.
inline constexpr const char* raise_configuration = R"({
    "schema_version": 2,
    "inputs": [
        { "id": "raise", "name": "Raise", "action": "jump",
          "steps": [ { "id": "up", "constraints": [
              { "id": "wrist_up", "landmark": "right_wrist", "cell": [1, -2], "type": "required", "priority": "high" }
          ] } ] }
    ]
})";

// Two inputs completed by the same pose (the second with an empty action), and a third that is never performed.
inline constexpr const char* three_inputs_configuration = R"({
    "schema_version": 2,
    "inputs": [
        { "id": "first", "name": "First", "action": "one",
          "steps": [ { "id": "up", "constraints": [
              { "id": "wrist_up", "landmark": "right_wrist", "cell": [1, -2], "type": "required", "priority": "high" }
          ] } ] },
        { "id": "never", "name": "Never", "action": "none",
          "steps": [ { "id": "down", "constraints": [
              { "id": "ankle_high", "landmark": "left_ankle", "cell": [0, -9], "type": "required", "priority": "high" }
          ] } ] },
        { "id": "second", "name": "Second", "action": "",
          "steps": [ { "id": "up", "constraints": [
              { "id": "wrist_up", "landmark": "right_wrist", "cell": [0, -3, 3, 3], "type": "required", "priority": "high" }
          ] } ] }
    ]
})";

inline constexpr std::int32_t right_wrist = 16;
inline constexpr Vec2 raised_right_wrist{1.5f, -1.5f};

inline TrackerPtr create(const char* json = raise_configuration) { return TrackerPtr(orv_create(json)); }

// The configuration as orv_export writes it (without the zero byte); empty on failure.
inline std::string exported(const orv_tracker* tracker) {
    const std::size_t size = orv_export(tracker, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::string text(size, '\0');
    if (orv_export(tracker, text.data(), text.size()) != size) {
        return {};
    }
    text.pop_back();
    return text;
}

// Feeds the scene's current packet; returns what orv_update returned.
inline int feed(orv_tracker* tracker, const scene::Scene& scene) {
    const orv_packet packet = scene.packet();
    return orv_update(tracker, &packet);
}

// Holds the user still until the engine has calibrated; returns the events seen meanwhile.
inline int calibrate(orv_tracker* tracker, scene::Scene& scene) {
    int events = 0;
    scene.calibrate([&](const scene::Scene& s) { events += feed(tracker, s); });
    scene.advance();
    return events;
}

}  // namespace orv::test
