#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "config/native_path.hpp"
#include "host/live/run_program.hpp"

namespace orv::host {
namespace {

// One argument quoted the way the C run time's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// Reads a pipe to its end; beyond `keep` bytes what comes is read and dropped.
void read_all(HANDLE pipe, std::string& text, std::size_t keep) {
    char buffer[16384];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        text.append(buffer, std::min<std::size_t>(n, keep - std::min(keep, text.size())));
    }
}

}  // namespace

ProgramResult run_program(std::vector<std::string> arguments, const std::string& hint, std::chrono::milliseconds limit) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
    if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        ::CloseHandle(out_read);
        ::CloseHandle(out_write);
        throw std::runtime_error("cannot make a pipe");
    }
    // Only the write ends go to the child.
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    for (const std::string& argument : arguments) append_quoted(line, format::path_from_utf8(argument).native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &startup, &process);
    const DWORD start_error = started ? 0 : ::GetLastError();
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    ProgramResult result;
    if (!started) {
        ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        throw std::runtime_error("cannot run " + arguments[0] + ": " +
                                 std::system_category().message(static_cast<int>(start_error)) + " (" + hint + ")");
    }
    {
        // Each output drained on a thread of its own, so the program never waits on a full pipe; the
        // pipes end when the program does, killed or not.
        std::jthread errors([&] { read_all(err_read, result.errors, max_program_errors); });
        std::jthread output([&] { read_all(out_read, result.output, std::string::npos); });
        const auto wait = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1));
        if (::WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
            result.timed_out = true;
            ::TerminateProcess(process.hProcess, 1);
            ::WaitForSingleObject(process.hProcess, INFINITE);
        }
    }
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    result.succeeded = !result.timed_out && status == 0;
    return result;
}

}  // namespace orv::host
