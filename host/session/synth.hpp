// Motion scripts: keyframes of landmark positions in grid coordinates for a standing user, turned into a
// session of frame packets (format in docs/motion-script.md).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "engine/geometry.hpp"
#include "orv.h"
#include "host/session/scene.hpp"

namespace orv::host {

// A script that cannot be used; the message names the source and, for a bad line, its number.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One change a keyframe makes.
struct ScriptChange {
    enum class Kind { place, hide, show, hand, hand_off, body };
    Kind kind = Kind::place;
    std::int32_t landmark = 0;       // place, hide, show
    Vec2 position{};                 // place; body: the shift of every landmark
    float tilt_degrees = 0.0f;       // body: the tilt about the hips' midpoint, positive towards the user's left
    HandSide side = HandSide::left;  // hand, hand_off
    scene::HandShape shape{};        // hand
};

struct Keyframe {
    std::int64_t at_ms = 0;  // after the lead-in
    std::vector<ScriptChange> changes;
    std::size_t line = 0;
};

struct Script {
    double fps = 30.0;
    std::int64_t lead_in_ms = 1500;
    std::optional<std::int64_t> end_ms;  // after the lead-in; the last keyframe's time when absent
    scene::SceneSetup setup{};
    std::vector<Keyframe> keyframes;
};

Script parse_script(std::istream& in, std::string_view source);
Script load_script(const std::string& path);

// Frames from time 0: the lead-in holds the pose of motion time 0, then the keyframes play, landmark
// positions interpolated linearly between the keyframes that set them (hands and visibility switch at
// their keyframe), until the end time.
std::vector<orv_packet> synthesise(const Script& script);

}  // namespace orv::host
