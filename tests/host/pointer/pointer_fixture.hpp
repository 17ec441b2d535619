// A configuration with two raised-hand inputs and a profile around it, replayed over motion scripts with
// the print pointer output: the lines a person reading `orv replay PROFILE SESSION` would see.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/pointer/pointer_output.hpp"
#include "host/profile/profile.hpp"
#include "host/replay/replay.hpp"
#include "host/session/synth.hpp"

namespace orv::host::test {

inline const std::string raised_hands = R"({ "schema_version": 2, "inputs": [
  { "id": "left_up", "name": "Left hand up", "action": "left_up", "keyboard": [ { "keys": [ 32 ] } ], "steps": [
    { "id": "up", "constraints": [
      { "id": "up", "landmark": "left_wrist", "cell": [ 5, -6, 5, 5 ], "type": "required", "priority": "high" } ] } ] },
  { "id": "right_up", "name": "Right hand up", "action": "right_up", "keyboard": [ { "keys": [ 13 ] } ], "steps": [
    { "id": "up", "constraints": [
      { "id": "up", "landmark": "right_wrist", "cell": [ 0, -6, 5, 5 ], "type": "required", "priority": "high" } ] } ] } ] })";

// The pointer lines of replaying `motion` with the profile's "pointer" object `pointer_json`.
inline std::vector<nlohmann::json> pointer_lines(const std::string& pointer_json, const std::string& motion) {
    const std::string profile_text = R"({ "profile": 1, "configuration": "hands.json", "pointer": )" + pointer_json + "}";
    const Profile profile = parse_profile("test.profile.json", profile_text, raised_hands);
    std::istringstream script_text(motion);
    Session session;
    for (const orv_packet& packet : synthesise(parse_script(script_text, "test.motion"))) {
        session.frames.push_back({packet, 0});
    }
    std::vector<nlohmann::json> lines;
    const LineSink sink = [&lines](std::string_view line) {
        nlohmann::json j = nlohmann::json::parse(line);
        if (j.contains("pointer") || j.contains("button") || j.contains("scroll")) lines.push_back(std::move(j));
    };
    const std::unique_ptr<PointerOutput> output = print_pointer_output(sink);
    ReplaySettings settings;
    settings.pointer = &*profile.pointer;
    settings.pointer_output = output.get();
    replay("hands.json", raised_hands, session, settings, sink);
    return lines;
}

}  // namespace orv::host::test
