#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "config/json_model.hpp"
#include "config/schema.hpp"
#include "host/driver/configuration_hints.hpp"
#include "support/minimal_document.hpp"

namespace orv::host::test {
namespace {

using nlohmann::json;

using orv::testing::minimal_document;

// Where one integer field of the schema stands in the base document, and the value around it.
struct Place {
    const schema::IntegerField* field;
    std::string pointer;  // the integer itself
    json holder;          // written at the pointer's parent first when the base has none
    std::string holder_pointer;
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.pointer; }

json with(const Place& place, std::int64_t value) {
    json document = minimal_document();
    if (!place.holder_pointer.empty()) document[json::json_pointer(place.holder_pointer)] = place.holder;
    document[json::json_pointer(place.pointer)] = value;
    return document;
}

struct Refusal {
    std::string path;
    std::string message;
    std::string hint;
};

Refusal refusal_of(const json& document) {
    const std::string text = document.dump();
    try {
        (void)parse_configuration(text);
    } catch (const ConfigurationError& e) {
        return {e.path(), e.message(), configuration_hint(text, e.message())};
    }
    return {};
}

// "/inputs/0/keyboard" -> "inputs[0].keyboard", as the library names a place.
std::string place_of(const std::string& pointer) {
    std::string path;
    for (std::size_t at = 1; at <= pointer.size();) {
        const std::size_t end = std::min(pointer.find('/', at), pointer.size());
        const std::string token = pointer.substr(at, end - at);
        if (!token.empty() && token.find_first_not_of("0123456789") == std::string::npos) {
            path += "[" + token + "]";
        } else {
            path += (path.empty() ? "" : ".") + token;
        }
        at = end + 1;
    }
    return path;
}

std::string allowed(const schema::IntegerField& field) {
    if (field.minimum == field.maximum) return " (allowed: " + std::to_string(field.minimum) + ")";
    return " (allowed: " + std::to_string(field.minimum) + " to " + std::to_string(field.maximum) + ")";
}

const json finger = json::parse(R"([{ "hand": "left", "finger": "index", "pose": "closed" }])");
const json interaction = json::parse(R"({ "hand": "left", "gesture": "fist" })");
const std::string constraint = "/inputs/0/steps/0/constraints/0";

class IntegerRange : public ::testing::TestWithParam<Place> {};

// Just outside its range each integer field is refused at its place, and the hint names the very range
// the reader holds it to; at its bounds both readers take it.
TEST_P(IntegerRange, RefusalAndHintAgreeWithTheReader) {
    const Place& place = GetParam();
    const schema::IntegerField& field = *place.field;
    const std::string path = place_of(place.pointer);

    const Refusal below = refusal_of(with(place, std::int64_t{field.minimum} - 1));
    EXPECT_EQ(below.path, path);
    EXPECT_EQ(below.message, "Integer out of range");
    EXPECT_EQ(below.hint, allowed(field));

    const Refusal above = refusal_of(with(place, std::int64_t{field.maximum} + 1));
    EXPECT_EQ(above.path, path);
    EXPECT_EQ(above.message, "Expected a bounded integer");
    EXPECT_EQ(above.hint, allowed(field));

    for (const std::int64_t bound : {std::int64_t{field.minimum}, std::int64_t{field.maximum}}) {
        const Refusal at_bound = refusal_of(with(place, bound));
        EXPECT_NE(at_bound.message, "Integer out of range") << bound;
        EXPECT_NE(at_bound.message, "Expected a bounded integer") << bound;
        // The reader straight from the text holds it to the same range.
        Configuration read;
        EXPECT_TRUE(format::detail::read_v2_events(with(place, bound).dump(), read)) << bound;
    }
    Configuration read;
    EXPECT_FALSE(format::detail::read_v2_events(with(place, std::int64_t{field.maximum} + 1).dump(), read));
    EXPECT_FALSE(format::detail::read_v2_events(with(place, std::int64_t{field.minimum} - 1).dump(), read));
}

INSTANTIATE_TEST_SUITE_P(
    EveryField, IntegerRange,
    ::testing::Values(Place{&schema::validation_ms, "/controls/validation_ms", {}, ""},
                      Place{&schema::post_gesture_delay_ms, "/controls/post_gesture_delay_ms", {}, ""},
                      Place{&schema::repeat_interval_ms, "/inputs/0/repeat_interval_ms", {}, ""},
                      Place{&schema::max_duration_ms, "/inputs/0/max_duration_ms", {}, ""},
                      Place{&schema::cooldown_ms, "/inputs/0/cooldown_ms", {}, ""},
                      Place{&schema::step_hold_ms, "/inputs/0/steps/0/hold_ms", {}, ""},
                      Place{&schema::constraint_order, constraint + "/order", {}, ""},
                      Place{&schema::interaction_hold_ms, constraint + "/interaction/hold_ms", interaction,
                            constraint + "/interaction"},
                      Place{&schema::stable_ms, "/inputs/0/fingers/0/stable_ms", finger, "/inputs/0/fingers"},
                      Place{&schema::grace_ms, "/inputs/0/steps/0/fingers/0/grace_ms", finger,
                            "/inputs/0/steps/0/fingers"},
                      Place{&schema::key_code, "/inputs/0/keyboard/0/keys/0", {}, ""},
                      Place{&schema::cell_place, constraint + "/cell/1", {}, ""},
                      Place{&schema::cell_size, constraint + "/cell/3", json::array({2, -3, 1, 1}),
                            constraint + "/cell"}));

}  // namespace
}  // namespace orv::host::test
