// The pointer's added work per frame in a host: Pointer::update after the driver has fed the frame, on
// a motion-script recording of a head that wanders and rests, with smoothing, dwell and a hold binding.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "host/pointer/pointer.hpp"
#include "host/profile/profile.hpp"
#include "host/session/synth.hpp"

namespace {

using namespace orv::host;

const char* const configuration = R"({ "schema_version": 2, "inputs": [
  { "id": "right_up", "name": "Right hand up", "action": "right_up", "steps": [
    { "id": "up", "constraints": [
      { "id": "up", "landmark": "right_wrist", "cell": [ 0, -6, 5, 5 ], "type": "required", "priority": "high" } ] } ] } ] })";

class NullOutput final : public PointerOutput {
public:
    const char* name() const noexcept override { return "none"; }
    void move(std::int64_t, double x, double y) noexcept override { benchmark::DoNotOptimize(x + y); }
    void button(std::int64_t, PointerButton, bool) noexcept override {}
    void scroll(std::int64_t, int) noexcept override {}
};

std::vector<orv_packet> recording() {
    std::istringstream script("at 0\nat 400\nnose 6 0.5\nright_wrist 2 -4\nat 1200\nnose 3 1.5\nat 2000\n"
                              "right_wrist 1.4 10\nnose 4.5 0.5\nat 3000\nnose 4.6 0.4\nend 4000\n");
    return synthesise(parse_script(script, "bench.motion"));
}

void run(benchmark::State& state, const char* pointer_json) {
    const Profile profile = parse_profile(
        "bench.json", std::string(R"({ "profile": 1, "configuration": "c.json", "pointer": )") + pointer_json + "}",
        configuration);
    const std::vector<orv_packet> packets = recording();
    Driver driver("c.json", configuration);
    NullOutput output;
    Pointer pointer(*profile.pointer, output);
    std::size_t k = 0;
    std::int64_t shift = 0;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        orv_packet packet = packets[k];
        packet.timestamp_ms += shift;
        packet.sequence = ++sequence;
        driver.feed(packet);
        if (++k == packets.size()) {
            k = 0;
            shift = packet.timestamp_ms + 100;
        }
        state.ResumeTiming();
        pointer.update(driver, packet.timestamp_ms);
    }
}

void pointer_absolute(benchmark::State& state) {
    run(state, R"({ "source": "nose", "dwell": {}, "clicks": [ { "input": "right_up", "hold": true } ] })");
}
BENCHMARK(pointer_absolute);

void pointer_joystick(benchmark::State& state) {
    run(state, R"({ "source": "nose", "mapping": "joystick", "clicks": [ { "input": "right_up", "hold": true } ] })");
}
BENCHMARK(pointer_joystick);

}  // namespace

BENCHMARK_MAIN();
