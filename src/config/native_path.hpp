// File names as the system spells them. Names travel through the library and the tools as UTF-8 text;
// POSIX systems take those bytes as they are, Windows takes UTF-16.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orv::format {

// The path named by UTF-8 text (bytes that are not UTF-8 become U+FFFD where names are UTF-16).
std::filesystem::path path_from_utf8(std::string_view text);
// The name of a path as UTF-8 text, for messages and documents.
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace orv::format
