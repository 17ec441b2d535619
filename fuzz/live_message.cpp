// The live server's message handling: one WebSocket message from a page, as the server hands it to the
// host, and the answer the page gets. Input: the message's text. The host serves the sample
// configuration; every input opens a fresh page connection (its own tracker), so each input is judged
// alone. Properties: the page is greeted, then gets exactly one answer, which is JSON of type "frame" (for
// a frame the session reader takes, with the frame's time) or "error" (with a message and the running
// count of refusals); nothing is thrown; every operator line, once made printable, holds no control
// character.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "host/live/live.hpp"
#include "host/session/printable.hpp"
#include "host/session/session.hpp"
#include "support/check.hpp"
#include "support/sample_configuration.hpp"
#include "support/target.hpp"

namespace {

using namespace orv;

// The sample configuration in a file of its own for the life of the process (the host reads a path).
struct Host {
    std::filesystem::path config;
    std::unique_ptr<host::LiveHost> host;

    Host() {
        config = std::filesystem::temp_directory_path() / ("orv_fuzz_live_" + std::to_string(::getpid()) + ".json");
        std::ofstream(config, std::ios::binary | std::ios::trunc) << serialize_configuration(fuzz::sample_configuration());
        host::LiveSettings settings;
        settings.config_path = config.string();
        host = std::make_unique<host::LiveHost>(settings);
        host->set_log([](const std::string& line) {
            for (const char c : host::printable(line)) {
                ORV_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
            }
        });
        ORV_FUZZ_CHECK(host->configuration() != nullptr);
    }
    ~Host() {
        host.reset();
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Host fixture;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> answers;
    const std::size_t refused_before = fixture.host->refused();
    {
        const auto page = fixture.host->open([&answers](std::string answer) { answers.push_back(std::move(answer)); });
        ORV_FUZZ_CHECK(answers.size() == 1);
        page->on_message(text);
    }
    ORV_FUZZ_CHECK(answers.size() == 2);
    const auto hello = nlohmann::json::parse(answers[0], nullptr, false);
    ORV_FUZZ_CHECK(hello.is_object() && hello.value("type", "") == "hello");
    const auto answer = nlohmann::json::parse(answers[1], nullptr, false);
    ORV_FUZZ_CHECK(answer.is_object() && answer.contains("type"));
    bool readable = true;
    orv_packet packet{};
    try {
        packet = host::parse_frame(text, nullptr);
    } catch (const host::SessionError&) {
        readable = false;
    }
    if (answer["type"] == "frame") {
        ORV_FUZZ_CHECK(readable);
        ORV_FUZZ_CHECK(answer["t_ms"] == packet.timestamp_ms);
        ORV_FUZZ_CHECK(fixture.host->refused() == refused_before);
    } else {
        ORV_FUZZ_CHECK(answer["type"] == "error");
        ORV_FUZZ_CHECK(answer["message"].is_string() && answer["refused"] == fixture.host->refused());
        ORV_FUZZ_CHECK(fixture.host->refused() == refused_before + 1);
    }
    return 0;
}
