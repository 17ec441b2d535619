#include "host/session/synth.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <numbers>
#include <sstream>

#include "input/landmark.hpp"
#include "host/session/input_file.hpp"

namespace orv::host {
namespace {

struct LineError {
    std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw LineError{std::move(reason)}; }

std::vector<std::string> tokens_of(const std::string& line) {
    const std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

double real(const std::string& token, const std::string& what) {
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) {
        fail(what + " must be a number, not \"" + token + "\"");
    }
    return value;
}

std::int64_t whole(const std::string& token, const std::string& what, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end || value < low || value > high) {
        fail(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not \"" + token + "\"");
    }
    return value;
}

void arity(const std::vector<std::string>& t, std::size_t n, const std::string& usage) {
    if (t.size() != n) fail("expected \"" + usage + "\"");
}

std::int32_t body_landmark(const std::string& name) {
    std::int32_t index = 0;
    try {
        index = landmark_index(name);
    } catch (const std::exception&) {
        fail("unknown landmark \"" + name + "\"");
    }
    if (index == head_landmark) fail("\"head\" is derived from the ears: place left_ear and right_ear instead");
    return index;
}

HandSide side_of(const std::string& token) {
    if (token == "left") return HandSide::left;
    if (token == "right") return HandSide::right;
    fail("hand side must be left or right, not \"" + token + "\"");
}

ScriptChange hand_change(const std::vector<std::string>& t) {
    const std::string usage = "hand left|right GESTURE|off|fingers DIGITS";
    if (t.size() < 3) fail("expected \"" + usage + "\"");
    ScriptChange change;
    change.side = side_of(t[1]);
    if (t[2] == "off") {
        arity(t, 3, usage);
        change.kind = ScriptChange::Kind::hand_off;
        return change;
    }
    change.kind = ScriptChange::Kind::hand;
    if (t[2] == "fingers") {
        arity(t, 4, "hand left|right fingers DIGITS");
        const std::string& d = t[3];
        if (d.size() != 5 || d.find_first_not_of("01") != std::string::npos) {
            fail("fingers must be five digits 0 or 1, thumb to pinky, not \"" + d + "\"");
        }
        for (std::size_t f = 0; f < 5; ++f) change.shape.extended[f] = d[f] == '1';
        return change;
    }
    arity(t, 3, usage);
    static const std::map<std::string, Gesture> gestures{{"none", Gesture::none}, {"thumb", Gesture::thumb},
                                                         {"v", Gesture::v},       {"ok", Gesture::ok},
                                                         {"open_palm", Gesture::open_palm}, {"fist", Gesture::fist}};
    const auto found = gestures.find(t[2]);
    if (found == gestures.end()) {
        fail("unknown gesture \"" + t[2] + "\" (none, thumb, v, ok, open_palm, fist, off, fingers)");
    }
    change.shape = scene::hand_shape(found->second);
    return change;
}

void parse_line(const std::vector<std::string>& t, Script& script, std::size_t line) {
    const std::string& word = t[0];
    auto keyframe = [&]() -> Keyframe& {
        if (script.keyframes.empty()) script.keyframes.push_back({0, {}, line});  // the starting pose
        return script.keyframes.back();
    };
    if (word == "fps") {
        arity(t, 2, "fps FRAMES_PER_SECOND");
        script.fps = real(t[1], "fps");
        if (script.fps < 1.0 || script.fps > 240.0) fail("fps must be from 1 to 240");
    } else if (word == "aspect") {
        arity(t, 2, "aspect WIDTH_OVER_HEIGHT");
        script.setup.aspect = static_cast<float>(real(t[1], "aspect"));
        if (!(script.setup.aspect >= 0.2f && script.setup.aspect <= 5.0f)) fail("aspect must be from 0.2 to 5");
    } else if (word == "stand") {
        arity(t, 4, "stand X Y SHOULDER_WIDTH");
        script.setup.shoulder_mid = {static_cast<float>(real(t[1], "stand x")), static_cast<float>(real(t[2], "stand y"))};
        script.setup.shoulder_width = static_cast<float>(real(t[3], "shoulder width"));
        if (!(script.setup.shoulder_width > 0.0f)) fail("shoulder width must be greater than 0");
    } else if (word == "lead_in") {
        arity(t, 2, "lead_in MS");
        script.lead_in_ms = whole(t[1], "lead_in", 0, 60000);
    } else if (word == "end") {
        arity(t, 2, "end MS");
        script.end_ms = whole(t[1], "end", 0, 600000);
    } else if (word == "at") {
        arity(t, 2, "at MS");
        const std::int64_t at = whole(t[1], "at", 0, 600000);
        if (!script.keyframes.empty() && at <= script.keyframes.back().at_ms) {
            fail("keyframe times must grow: " + std::to_string(at) + " after " +
                 std::to_string(script.keyframes.back().at_ms));
        }
        script.keyframes.push_back({at, {}, line});
    } else if (word == "hide" || word == "show") {
        arity(t, 2, word + " LANDMARK");
        ScriptChange change;
        change.kind = word == "hide" ? ScriptChange::Kind::hide : ScriptChange::Kind::show;
        change.landmark = body_landmark(t[1]);
        keyframe().changes.push_back(change);
    } else if (word == "hand") {
        keyframe().changes.push_back(hand_change(t));
    } else if (word == "body") {
        if (t.size() != 3 && t.size() != 4) fail("expected: body DU DV [DEGREES]");
        ScriptChange change;
        change.kind = ScriptChange::Kind::body;
        change.position = {static_cast<float>(real(t[1], "body du")), static_cast<float>(real(t[2], "body dv"))};
        if (t.size() == 4) change.tilt_degrees = static_cast<float>(real(t[3], "body tilt"));
        if (!(std::fabs(change.tilt_degrees) <= 90.0f)) fail("body tilt must be from -90 to 90 degrees");
        keyframe().changes.push_back(change);
    } else {
        try {
            (void)landmark_index(word);
        } catch (const std::exception&) {
            fail("unknown directive or landmark \"" + word + "\"");
        }
        arity(t, 3, word + " U V");
        ScriptChange change;
        change.kind = ScriptChange::Kind::place;
        change.landmark = body_landmark(word);
        change.position = {static_cast<float>(real(t[1], word + " u")), static_cast<float>(real(t[2], word + " v"))};
        keyframe().changes.push_back(change);
    }
}

// Position of a landmark at motion time m: linear between the keyframes that place it; the default pose
// stands at motion time 0 unless a keyframe at 0 places it.
struct Track {
    std::vector<std::pair<std::int64_t, Vec2>> keys;

    Vec2 at(double m) const {
        if (m <= static_cast<double>(keys.front().first)) return keys.front().second;
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const auto& [t1, p1] = keys[i];
            if (m <= static_cast<double>(t1)) {
                const auto& [t0, p0] = keys[i - 1];
                const auto k = static_cast<float>((m - static_cast<double>(t0)) / static_cast<double>(t1 - t0));
                return {p0.x + (p1.x - p0.x) * k, p0.y + (p1.y - p0.y) * k};
            }
        }
        return keys.back().second;
    }
};

}  // namespace

namespace {

// Parses every line.
Script parse_lines(LineReader& lines) {
    const std::string& source = lines.name();
    Script script;
    std::string line;
    try {
        while (lines.next(line)) {
            const std::size_t number = lines.number();
            if (number > max_script_lines) {
                throw ScriptError(source + ":" + std::to_string(number) + ": more than " +
                                  std::to_string(max_script_lines) + " lines");
            }
            const auto tokens = tokens_of(line);
            if (!tokens.empty()) parse_line(tokens, script, number);
        }
        if (script.keyframes.empty() && !script.end_ms) {
            throw ScriptError(source + ": no keyframes and no end time");
        }
        const std::int64_t last = script.keyframes.empty() ? 0 : script.keyframes.back().at_ms;
        if (script.end_ms && *script.end_ms < last) {
            throw ScriptError(source + ": end " + std::to_string(*script.end_ms) +
                              " is before the last keyframe at " + std::to_string(last));
        }
    } catch (const LineError& e) {
        throw ScriptError(source + ":" + std::to_string(lines.number()) + ": " + e.reason);
    } catch (const InputError& e) {
        throw ScriptError(e.what());
    }
    return script;
}

}  // namespace

Script parse_script(std::istream& in, std::string_view source) {
    LineReader lines(in, source);
    return parse_lines(lines);
}

Script load_script(const std::string& path) {
    try {
        InputFile file(path, "motion script");
        LineReader lines(file);
        return parse_lines(lines);
    } catch (const InputError& e) {
        throw ScriptError(e.what());
    }
}

std::vector<orv_packet> synthesise(const Script& script) {
    std::array<Track, body_point_count> tracks;
    for (std::size_t i = 0; i < body_point_count; ++i) {
        tracks[i].keys.push_back({0, scene::default_position(static_cast<std::int32_t>(i))});
    }
    // The whole body's shift (x, y) and tilt (x), moving like a landmark between the keyframes that set them.
    Track shift;
    Track tilt;
    shift.keys.push_back({0, Vec2{0.0f, 0.0f}});
    tilt.keys.push_back({0, Vec2{0.0f, 0.0f}});
    for (const Keyframe& k : script.keyframes) {
        for (const ScriptChange& c : k.changes) {
            if (c.kind == ScriptChange::Kind::body) {
                for (auto [track, value] : {std::pair{&shift, c.position}, std::pair{&tilt, Vec2{c.tilt_degrees, 0.0f}}}) {
                    if (track->keys.back().first == k.at_ms) {
                        track->keys.back().second = value;
                    } else {
                        track->keys.push_back({k.at_ms, value});
                    }
                }
                continue;
            }
            if (c.kind != ScriptChange::Kind::place) continue;
            auto& keys = tracks[static_cast<std::size_t>(c.landmark)].keys;
            if (keys.back().first == k.at_ms) {
                keys.back().second = c.position;  // a keyframe at 0 replaces the default, a repeat the earlier line
            } else {
                keys.push_back({k.at_ms, c.position});
            }
        }
    }

    const std::int64_t end = script.end_ms.value_or(script.keyframes.empty() ? 0 : script.keyframes.back().at_ms);
    const std::int64_t last_ms = script.lead_in_ms + end;
    scene::SceneSetup setup = script.setup;
    setup.start_ms = 0;
    scene::Scene scene(setup);

    std::vector<orv_packet> packets;
    std::array<bool, body_point_count> hidden{};
    std::size_t next_keyframe = 0;
    for (std::int64_t k = 0;; ++k) {
        const auto t = static_cast<std::int64_t>(std::llround(static_cast<double>(k) * 1000.0 / script.fps));
        if (t > last_ms) break;
        if (k > 0) scene.set_time(t);
        const double m = std::max(0.0, static_cast<double>(t - script.lead_in_ms));
        // Switches (visibility, hands) take effect from their keyframe on.
        while (next_keyframe < script.keyframes.size() &&
               static_cast<double>(script.keyframes[next_keyframe].at_ms) <= m) {
            for (const ScriptChange& c : script.keyframes[next_keyframe].changes) {
                switch (c.kind) {
                    case ScriptChange::Kind::place: break;
                    case ScriptChange::Kind::hide: hidden[static_cast<std::size_t>(c.landmark)] = true; break;
                    case ScriptChange::Kind::show: hidden[static_cast<std::size_t>(c.landmark)] = false; break;
                    case ScriptChange::Kind::hand: scene.show_hand(c.side, c.shape); break;
                    case ScriptChange::Kind::hand_off: scene.hide_hand(c.side); break;
                    case ScriptChange::Kind::body: break;
                }
            }
            ++next_keyframe;
        }
        const Vec2 moved = shift.at(m);
        const double angle = static_cast<double>(tilt.at(m).x) * std::numbers::pi / 180.0;
        const auto turn_cos = static_cast<float>(std::cos(angle));
        const auto turn_sin = static_cast<float>(std::sin(angle));
        constexpr Vec2 hips{4.5f, 11.0f};
        for (std::size_t i = 0; i < body_point_count; ++i) {
            const auto landmark = static_cast<std::int32_t>(i);
            Vec2 p = tracks[i].at(m);
            if (angle != 0.0) {
                // Tilted about the hips, the top towards +u for a positive angle.
                const Vec2 d{p.x - hips.x, p.y - hips.y};
                p = {hips.x + d.x * turn_cos - d.y * turn_sin, hips.y + d.x * turn_sin + d.y * turn_cos};
            }
            scene.place(landmark, {p.x + moved.x, p.y + moved.y});
            if (hidden[i]) scene.hide(landmark);
        }
        packets.push_back(scene.packet());
    }
    return packets;
}

}  // namespace orv::host
