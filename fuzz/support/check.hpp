// Property checks inside fuzz targets: a broken property aborts, which both libFuzzer and the regression
// driver report as a crash with the message on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orv::fuzz {

[[noreturn]] inline void fail(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz property broken: %s\n", file, line, property);
    std::abort();
}

}  // namespace orv::fuzz

#define ORV_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::orv::fuzz::fail(#condition, __FILE__, __LINE__))
