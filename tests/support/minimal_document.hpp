// The smallest valid configuration document the refusal tests patch: one input, one step, one
// constraint, one keyboard action.
#pragma once

#include <nlohmann/json.hpp>

namespace orv::testing {

inline nlohmann::json minimal_document() {
    return nlohmann::json::parse(R"({
        "schema_version": 2,
        "inputs": [ {
            "id": "wave", "name": "Wave", "action": "wave",
            "keyboard": [ { "keys": [ 32 ] } ],
            "steps": [ { "id": "raise", "constraints": [
                { "id": "up", "landmark": "right_hand", "cell": [2, -3], "type": "required", "priority": "high" } ] } ]
        } ]
    })");
}

}  // namespace orv::testing
