// The configuration document of schema version 2: reader and writer of its JSON value.
#pragma once

#include <nlohmann/json.hpp>

#include "config/model.hpp"

namespace orv::format::detail {

// Builds a configuration from a parsed document and validates it. Raises std::runtime_error with the
// first shape problem found (keys, types, options, ranges, list lengths) or the validation message;
// the JSON library's type and out-of-range errors pass through. Each failure also carries the place in
// the document where it happened (ConfigurationError), e.g. "inputs[0].steps[1].constraints[0].type".
Configuration read_v2(const nlohmann::json& document);

// The complete document of a validated configuration: every key written, "interaction" only when present.
nlohmann::json write_v2(const Configuration& configuration);

}  // namespace orv::format::detail
