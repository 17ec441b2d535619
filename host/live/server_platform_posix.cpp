#include <sys/resource.h>

#include <csignal>

#include "host/live/server_platform.hpp"

namespace orv::host {

std::optional<std::size_t> descriptor_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

int hang_up_signal() noexcept { return SIGHUP; }

HangUpGuard::HangUpGuard() = default;
HangUpGuard::~HangUpGuard() = default;

}  // namespace orv::host
