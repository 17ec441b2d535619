// Configuration documents through the C interface: orv_create either refuses a text with an error text or
// gives a tracker whose export reloads into an equal document; orv_load of a refused text leaves a running
// tracker's configuration exactly as it was, and orv_load of an accepted one gives the same export as
// orv_create. Input: the document text (a NUL ends it early, as it would for a host).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config/configuration.hpp"
#include "orv.h"
#include "support/check.hpp"
#include "support/sample_configuration.hpp"
#include "support/target.hpp"

namespace {

using namespace orv;

const std::string& sample_text() {
    static const std::string text = serialize_configuration(fuzz::sample_configuration());
    return text;
}

// The tracker's document, or an empty string when it does not fit the saved-document limit.
std::string exported(const orv_tracker* tracker) {
    const std::size_t length = orv_export(tracker, nullptr, 0);
    if (length == 0) {
        ORV_FUZZ_CHECK(std::string_view(orv_last_error()) == "Saved configuration exceeds 1 MiB");
        return {};
    }
    std::string text(length, '\x7f');
    ORV_FUZZ_CHECK(orv_export(tracker, text.data(), text.size()) == length);
    ORV_FUZZ_CHECK(text.back() == '\0' && std::strlen(text.c_str()) == length - 1);
    // A buffer one byte short is left untouched.
    std::string short_buffer(length - 1, '\x7f');
    ORV_FUZZ_CHECK(orv_export(tracker, short_buffer.data(), short_buffer.size()) == length);
    ORV_FUZZ_CHECK(short_buffer.find_first_not_of('\x7f') == std::string::npos);
    text.pop_back();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orv_tracker* const running = [] {
        orv_tracker* t = orv_create(sample_text().c_str());
        ORV_FUZZ_CHECK(t != nullptr);
        return t;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    orv_tracker* tracker = orv_create(text.c_str());
    if (tracker == nullptr) {
        ORV_FUZZ_CHECK(orv_last_error()[0] != '\0');
        ORV_FUZZ_CHECK(orv_load(running, text.c_str()) == -1);
        ORV_FUZZ_CHECK(orv_last_error()[0] != '\0');
        ORV_FUZZ_CHECK(exported(running) == sample_text());
        return 0;
    }
    const std::string first = exported(tracker);
    if (!first.empty()) {
        ORV_FUZZ_CHECK(orv_load(tracker, first.c_str()) == 0);
        ORV_FUZZ_CHECK(exported(tracker) == first);
    }
    orv_destroy(tracker);

    ORV_FUZZ_CHECK(orv_load(running, text.c_str()) == 0);
    ORV_FUZZ_CHECK(exported(running) == first);
    ORV_FUZZ_CHECK(orv_load(running, sample_text().c_str()) == 0);
    return 0;
}
