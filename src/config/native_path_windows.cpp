#include "config/native_path.hpp"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace orv::format {

std::filesystem::path path_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > INT_MAX) throw std::length_error("File name too long");
    const int length = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, name.data(), wide);
    return std::filesystem::path(std::move(name));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::wstring& name = path.native();
    if (name.empty()) return {};
    if (name.size() > INT_MAX) throw std::length_error("File name too long");
    const int length = static_cast<int>(name.size());
    const int narrow = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(narrow), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, text.data(), narrow, nullptr, nullptr);
    return text;
}

}  // namespace orv::format
