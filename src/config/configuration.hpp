// Configuration text and files: the whole-document limits, reading, rendering, loading and saving.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/model.hpp"

namespace orv {

inline constexpr std::size_t max_document_bytes = 1048576;  // 1 MiB, exact size accepted
inline constexpr int max_document_depth = 32;

// Parses and validates a schema 2 document. Raises std::runtime_error for the size, nesting and
// schema_version limits and every reader and validation message; the JSON library's errors pass through.
// Every failure after the text has parsed also carries its place in the document (ConfigurationError,
// config/configuration_error.hpp), without changing the exception's type or message.
Configuration parse_configuration(std::string_view text);
// Reads a file of at most 1 MiB with one bounded read and parses it.
Configuration load_configuration(const std::filesystem::path& path);
// Validates, writes the complete document and renders it with four-space indentation and a final line feed.
std::string serialize_configuration(const Configuration& configuration);
// Serializes, then replaces the file atomically; a failed serialization leaves the file untouched.
void save_configuration(const Configuration& configuration, const std::filesystem::path& path);

}  // namespace orv
