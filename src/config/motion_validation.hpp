// The gate every configuration passes before it is read, written or compiled into an engine.
#pragma once

#include "config/model.hpp"

namespace orv {

// Checks every limit and structural rule in a fixed order; throws std::runtime_error with the
// message of the first rule that fails, which also carries the refused input, step, constraint or field
// as a place in the document (ConfigurationError). Never modifies the configuration.
void validate(const Configuration& configuration);

}  // namespace orv
