// What the web server asks of the system it runs on.
#pragma once

#include <cstddef>
#include <optional>

namespace orv::host {

// The process's limit on open descriptors, which sockets share with files; none on Windows, whose socket
// handles have no such per-process limit.
std::optional<std::size_t> descriptor_limit() noexcept;
// The third signal that ends the server besides SIGINT and SIGTERM: SIGHUP (the terminal went away) on
// POSIX, SIGBREAK (Ctrl+Break) on Windows.
int hang_up_signal() noexcept;

// While it lives, closing the console window (logging off, shutting down) raises hang_up_signal(), as
// a closed terminal sends SIGHUP, and holds the process open until the guard is gone (at most the few
// seconds Windows grants), so that the server can let every key go and end in order. Nothing on POSIX.
class HangUpGuard {
public:
    HangUpGuard();
    ~HangUpGuard();
    HangUpGuard(const HangUpGuard&) = delete;
    HangUpGuard& operator=(const HangUpGuard&) = delete;
};

}  // namespace orv::host
