// A tracker of the C interface owned by the tools, created from a configuration file.
#pragma once

#include <memory>
#include <string>

#include "orv.h"

namespace orv::host {

struct TrackerDeleter {
    void operator()(orv_tracker* tracker) const noexcept { orv_destroy(tracker); }
};
using TrackerHandle = std::unique_ptr<orv_tracker, TrackerDeleter>;

// The configuration text of a file, refused when it holds a zero byte (the C interface would stop there).
std::string configuration_text(const std::string& path);
// "<path>: <place>: <message>" for a configuration the library refused with this message: the place in
// the document where it failed ("inputs[0].steps[1].constraints[0].type") and, for an unknown option, the
// accepted texts; the JSON library's own code is left out of its texts.
std::string configuration_failure(const std::string& path, const std::string& text, const std::string& message);
// Creates a tracker; throws std::runtime_error with configuration_failure's text when the library refuses it.
TrackerHandle create_tracker(const std::string& path, const std::string& text);
// The tracker's configuration as orv_export renders it.
std::string export_configuration(const orv_tracker* tracker);

}  // namespace orv::host
