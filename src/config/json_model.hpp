// The configuration document of schema version 2: reader and writer of its JSON value.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/model.hpp"

namespace orv::format::detail {

// Builds a configuration from a parsed document and validates it. Raises std::runtime_error with the
// first shape problem found (keys, types, options, ranges, list lengths) or the validation message;
// the JSON library's type and out-of-range errors pass through. Each failure also carries the place in
// the document where it happened (ConfigurationError), e.g. "inputs[0].steps[1].constraints[0].type".
Configuration read_v2(const nlohmann::json& document);

// Reads a schema 2 document straight from its text when the text keeps to every rule of the reader
// (syntax, keys, types, ranges, list lengths, "schema_version" 2); the configuration is not validated yet.
// Returns false for any other text, deciding nothing: read_v2 on the parsed document then gives the
// message. A text it accepts reads to the same configuration as through read_v2.
bool read_v2_events(std::string_view text, Configuration& configuration);

// The complete document of a validated configuration: every key written, "interaction" only when present.
nlohmann::json write_v2(const Configuration& configuration);

// Appends the text of write_v2's document as the JSON library renders it with four-space indentation
// (members in key order, reals in their shortest form), written straight from the configuration. A
// string that is not valid UTF-8 raises the library's type error, as rendering the document would.
void render_v2(const Configuration& configuration, std::string& out);

}  // namespace orv::format::detail
