// Configuration text: parse_configuration either raises a std::exception or succeeds; an accepted text
// serialises, parses back to an equal Configuration and re-serialises to identical bytes, and compiles into
// an engine that runs frames without failing.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/configuration.hpp"
#include "engine/engine.hpp"
#include "support/check.hpp"
#include "host/session/scene.hpp"
#include "support/target.hpp"

namespace {

using namespace orv;

// Recognition on a configuration nobody designed: a still user, then both wrists raised.
void run_engine(const Configuration& configuration) {
    Engine engine(configuration);
    scene::Scene scene;
    const auto step = [&](const scene::Scene& s) {
        for (const Event& e : engine.update(s.frame(), s.now())) {
            ORV_FUZZ_CHECK(e.input_index < configuration.inputs.size());
        }
    };
    // Calibration on the fewest frames it takes: ten still frames spanning a second.
    for (int i = 0; i < 10; ++i) step(i == 0 ? scene : scene.advance(112));
    scene.place(15, 7.5f, 1.0f).place(16, 1.5f, 1.0f).show_hand(HandSide::left, Gesture::ok);
    for (int i = 0; i < 4; ++i) step(scene.advance());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Configuration configuration;
    try {
        configuration = parse_configuration(text);
    } catch (const std::exception&) {
        return 0;
    }
    std::string first;
    try {
        first = serialize_configuration(configuration);
    } catch (const std::runtime_error& e) {
        // Indentation can push an accepted text past the limit; nothing else may fail here.
        ORV_FUZZ_CHECK(std::string_view(e.what()) == "Saved configuration exceeds 1 MiB");
        return 0;
    }
    const Configuration again = parse_configuration(first);
    ORV_FUZZ_CHECK(again == configuration);
    ORV_FUZZ_CHECK(serialize_configuration(again) == first);
    run_engine(configuration);
    return 0;
}
