// The benchmarks behind docs/performance.md, all through the C interface: per-frame cost of the typical,
// the largest and a zero-input configuration on the same frames, one tracker per thread, and reading and
// writing a 1 MiB document against nlohmann's own parse and dump(4).
//
//   orv_bench_ratios [Google Benchmark options]   time, as any Google Benchmark program
//   orv_bench_ratios --count [frames]              fixed work per item for callgrind's instruction counts:
//                                                  each item is dumped as its own part (see ratios.sh)
// bench/ratios.sh runs both and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "orv.h"
#include "workloads.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ORV_HAVE_CALLGRIND 1
#else
#define ORV_HAVE_CALLGRIND 0
#endif

namespace {

using namespace orv;
using Tracker = std::unique_ptr<orv_tracker, void (*)(orv_tracker*)>;

const std::string& typical_text() {
    static const std::string text = serialize_configuration(bench::typical_configuration());
    return text;
}

const std::string& largest_text() {
    static const std::string text = bench::largest_document();
    return text;
}

const std::string& document_text() {
    static const std::string text = bench::megabyte_document();
    return text;
}

const std::string& zero_text() {
    static const std::string text = serialize_configuration(Configuration{});
    return text;
}

Tracker make_tracker(const std::string& text) {
    Tracker tracker(orv_create(text.c_str()), orv_destroy);
    if (!tracker) {
        std::fprintf(stderr, "orv_create failed: %s\n", orv_last_error());
        std::exit(1);
    }
    return tracker;
}

// One orv_update per iteration, plus the queries a host makes every frame.
void frames(benchmark::State& state, const std::string& text) {
    const Tracker tracker = make_tracker(text);
    bench::Player player(tracker.get());
    const int inputs = static_cast<int>(parse_configuration(text).inputs.size());
    for (auto _ : state) {
        const int n = player.next();
        for (int e = 0; e < n; ++e) benchmark::DoNotOptimize(orv_event_id(tracker.get(), static_cast<unsigned>(e)));
        for (int k = 0; k < inputs; ++k) benchmark::DoNotOptimize(orv_active(tracker.get(), static_cast<unsigned>(k)));
    }
    state.SetItemsProcessed(state.iterations());
}

void frame_zero(benchmark::State& state) { frames(state, zero_text()); }
void frame_typical(benchmark::State& state) { frames(state, typical_text()); }
void frame_largest(benchmark::State& state) {
    frames(state, largest_text());
    static const double evaluated = bench::evaluated_constraints_per_frame(parse_configuration(largest_text()));
    state.counters["evaluated"] = evaluated;
}
BENCHMARK(frame_zero);
BENCHMARK(frame_typical);
BENCHMARK(frame_largest);

// One tracker per thread on the typical configuration; compare items per second of 1 and 2 threads.
void frame_typical_per_thread(benchmark::State& state) { frames(state, typical_text()); }
BENCHMARK(frame_typical_per_thread)->Threads(1)->Threads(2)->UseRealTime();

void document_create(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        orv_tracker* tracker = orv_create(text.c_str());
        benchmark::DoNotOptimize(tracker);
        orv_destroy(tracker);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void document_parse(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void document_export(benchmark::State& state) {
    const Tracker tracker = make_tracker(document_text());
    std::vector<char> buffer(orv_export(tracker.get(), nullptr, 0) + 1);
    for (auto _ : state) benchmark::DoNotOptimize(orv_export(tracker.get(), buffer.data(), buffer.size()));
}
void document_dump(benchmark::State& state) {
    const nlohmann::json parsed = nlohmann::json::parse(document_text());
    for (auto _ : state) benchmark::DoNotOptimize(parsed.dump(4));
}
BENCHMARK(document_create)->Unit(benchmark::kMillisecond);
BENCHMARK(document_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(document_export)->Unit(benchmark::kMillisecond);
BENCHMARK(document_dump)->Unit(benchmark::kMillisecond);

// Instruction counts: every item runs a fixed amount of work between zeroing and dumping callgrind's
// counters, labelled "item <name> <units>" so ratios.sh can divide by the units.
#if ORV_HAVE_CALLGRIND
#define ORV_ZERO() CALLGRIND_ZERO_STATS
#define ORV_DUMP(label) CALLGRIND_DUMP_STATS_AT(label)
#else
#define ORV_ZERO() ((void)0)
#define ORV_DUMP(label) ((void)(label))
#endif

void count_item(const std::string& name, long units, const auto& work) {
    const std::string label = "item " + name + " " + std::to_string(units);
    ORV_ZERO();
    work();
    ORV_DUMP(label.c_str());
    std::printf("%s\n", label.c_str());
}

int count(long frames_per_item) {
    for (const auto& [name, text] : {std::pair{"frame_zero", &zero_text()}, std::pair{"frame_typical", &typical_text()},
                                     std::pair{"frame_largest", &largest_text()}}) {
        const Tracker tracker = make_tracker(*text);
        bench::Player player(tracker.get());
        for (long i = 0; i < 30; ++i) player.next();  // first frames after calibration
        count_item(name, frames_per_item, [&] {
            for (long i = 0; i < frames_per_item; ++i) player.next();
        });
    }
    std::printf("evaluated %.1f\n", bench::evaluated_constraints_per_frame(parse_configuration(largest_text())));
    const std::string& text = document_text();
    count_item("document_create", 1, [&] { orv_destroy(orv_create(text.c_str())); });
    count_item("document_parse", 1, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
    const Tracker tracker = make_tracker(text);
    std::vector<char> buffer(orv_export(tracker.get(), nullptr, 0) + 1);
    count_item("document_export", 1, [&] { orv_export(tracker.get(), buffer.data(), buffer.size()); });
    const nlohmann::json parsed = nlohmann::json::parse(text);
    count_item("document_dump", 1, [&] { benchmark::DoNotOptimize(parsed.dump(4)); });
    std::printf("document_bytes %zu\n", text.size());
    std::printf("largest_bytes %zu\n", largest_text().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) return count(argc >= 3 ? std::atol(argv[2]) : 2000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
