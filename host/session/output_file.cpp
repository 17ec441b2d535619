#include "host/session/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/atomic_file.hpp"
#include "config/native_path.hpp"

namespace orv::host {
namespace {

std::string text_of(std::string_view view) { return std::string(view); }

// A device, a pipe or a socket (/dev/stdout, /dev/null, a FIFO) cannot be replaced: it is written into.
void write_into(const std::filesystem::path& target, std::string_view output, std::string_view kind,
                std::string_view text) {
    errno = 0;
    std::ofstream file(target, std::ios::binary);
    if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file) file.flush();
    if (!file) {
        throw std::runtime_error(text_of(output) + ": cannot write " + text_of(kind) + ": " +
                                 std::strerror(errno != 0 ? errno : EIO));
    }
}

}  // namespace

void check_output(std::string_view output, std::string_view kind, std::initializer_list<ToolInput> inputs,
                  std::string_view verb) {
    if (const std::optional<FileIdentity> written = file_identity(output)) {
        for (const ToolInput& input : inputs) {
            if (input.path.empty() || input.path == "-") continue;
            if (file_identity(input.path) == written) {
                throw std::runtime_error(text_of(output) + ": is the " + text_of(input.what) + "; " + text_of(verb) +
                                         " into another file");
            }
        }
    }
    const std::filesystem::path folder = format::path_from_utf8(output).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        throw std::runtime_error(text_of(output) + ": cannot write " + text_of(kind) + ": the folder " +
                                 format::utf8_from_path(folder) + " does not exist");
    }
}

void write_output_file(std::string_view output, std::string_view kind, std::string_view text) {
    std::filesystem::path target = format::path_from_utf8(output);
    std::error_code error;
    // The link stays and the file it points to is replaced, as writing through the link did.
    if (std::filesystem::is_symlink(target, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
        if (!error) target = resolved;
    }
    if (const auto type = std::filesystem::status(target, error).type();
        type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::directory && !error) {
        write_into(target, output, kind, text);
        return;
    }
    try {
        format::detail::replace_document(target, text,
                                         {format::detail::flush_file_data, format::detail::flush_directory},
                                         {.keep_permissions = true});
    } catch (const format::detail::ReplaceError& e) {
        throw std::runtime_error(text_of(output) + ": cannot write " + text_of(kind) + ": " + e.reason.message());
    }
}

}  // namespace orv::host
