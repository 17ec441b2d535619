// Configuration documents through the C interface: orv_create and orv_load either refuse a text with an error
// text or accept it, and an accepted document exports, reloads and exports the same bytes again; orv_load of a
// refused text leaves a running tracker's configuration exactly as it was. Input: the document text (a NUL
// ends it early, as it would for a host).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "orv.h"
#include "support/check.hpp"
#include "support/target.hpp"

namespace {

using namespace orv;

// The smallest document the library accepts; the running tracker returns to it after each input.
constexpr const char* minimal_text = R"({"schema_version": 2, "inputs": []})";

// The tracker's document through orv_export, or an empty string when it does not fit the saved-document
// limit. One call with a buffer large enough for most documents; the exact size when it is not.
std::string exported(const orv_tracker* tracker, bool check_short_buffer) {
    static std::string buffer(1 << 16, '\x7f');
    std::size_t length = orv_export(tracker, buffer.data(), buffer.size());
    if (length == 0) {
        ORV_FUZZ_CHECK(std::string_view(orv_last_error()) == "Saved configuration exceeds 1 MiB");
        return {};
    }
    if (length > buffer.size()) {
        std::string text(length, '\x7f');
        ORV_FUZZ_CHECK(orv_export(tracker, text.data(), text.size()) == length);
        buffer.swap(text);
    }
    ORV_FUZZ_CHECK(buffer[length - 1] == '\0' && std::strlen(buffer.c_str()) == length - 1);
    if (check_short_buffer && length <= 4096) {
        // A buffer one byte short is left untouched (checked on the smaller documents: the answer does not
        // depend on the size, and every check writes the document once more).
        std::string short_buffer(length - 1, '\x7f');
        ORV_FUZZ_CHECK(orv_export(tracker, short_buffer.data(), short_buffer.size()) == length);
        ORV_FUZZ_CHECK(short_buffer.find_first_not_of('\x7f') == std::string::npos);
    }
    return buffer.substr(0, length - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orv_tracker* const running = [] {
        orv_tracker* t = orv_create(minimal_text);
        ORV_FUZZ_CHECK(t != nullptr);
        return t;
    }();
    static const std::string running_text = exported(running, true);
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Texts of even length go to orv_create, odd ones to orv_load on the running tracker: each path sees
    // every kind of text, and an input costs one reading of it (two when it is accepted, for the round trip).
    if (size % 2 == 0) {
        orv_tracker* tracker = orv_create(text.c_str());
        if (tracker == nullptr) {
            ORV_FUZZ_CHECK(orv_last_error()[0] != '\0');
            return 0;
        }
        const std::string first = exported(tracker, true);
        if (!first.empty()) {
            ORV_FUZZ_CHECK(orv_load(tracker, first.c_str()) == 0);
            ORV_FUZZ_CHECK(exported(tracker, false) == first);
        }
        orv_destroy(tracker);
        return 0;
    }
    if (orv_load(running, text.c_str()) == -1) {
        ORV_FUZZ_CHECK(orv_last_error()[0] != '\0');
        ORV_FUZZ_CHECK(exported(running, false) == running_text);
        return 0;
    }
    const std::string first = exported(running, true);
    if (!first.empty()) {
        ORV_FUZZ_CHECK(orv_load(running, first.c_str()) == 0);
        ORV_FUZZ_CHECK(exported(running, false) == first);
    }
    ORV_FUZZ_CHECK(orv_load(running, minimal_text) == 0);
    return 0;
}
