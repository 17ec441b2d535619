// A configuration file as the tools read it: its text, the library's reading of it into an engine, and the
// tools' rendering of a refusal. The tools run the library's static core directly, one engine per process;
// the C interface is the shared library's and is tested through its own tests.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.hpp"

namespace orv::host {

// The configuration text of a file, refused when it holds a zero byte (the C interface would stop there).
std::string configuration_text(const std::string& path);
// "<path>: <place>: <message>" for a configuration the library refused with this message: the place in
// the document where it failed ("inputs[0].steps[1].constraints[0].type") and, for an unknown option, the
// accepted texts; the JSON library's own code is left out of its texts.
std::string configuration_failure(const std::string& path, const std::string& text, const std::string& message);
// The library's reading of a configuration text, up to its first zero byte as orv_create reads it; throws
// std::runtime_error with configuration_failure's text (under `source`) when the library refuses it.
std::unique_ptr<Engine> configured_engine(const std::string& source, const std::string& text);

}  // namespace orv::host
