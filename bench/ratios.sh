#!/usr/bin/env bash
# Prints the performance ratios of docs/performance.md from one run of orv_bench_ratios: in time (Google
# Benchmark, CPU time) and, when valgrind is installed, in instructions (callgrind, deterministic).
#   bench/ratios.sh [build directory]      default build/release; build it first: ./build.sh
# Environment: ORV_RATIO_FRAMES frames per item under callgrind (default 2000).
set -euo pipefail
build=${1:-build/release}
program=$build/bench/orv_bench_ratios
[ -x "$program" ] || { echo "missing $program: build the orv_bench_ratios target first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Repetitions run in random interleaved order, so that a change in the shared machine's speed during the run
# falls on every item alike rather than on the ones measured at that moment.
"$program" --benchmark_format=json --benchmark_out="$work/time.json" --benchmark_out_format=json \
    --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true >/dev/null 2>"$work/time.err" ||
    { cat "$work/time.err" >&2; exit 1; }

if command -v valgrind >/dev/null; then
    (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
        "$OLDPWD/$program" --count "${ORV_RATIO_FRAMES:-2000}" >"$work/count.txt" 2>"$work/valgrind.err") ||
        { cat "$work/valgrind.err" >&2; exit 1; }
fi

python3 - "$work" <<'PY'
import glob, json, os, re, sys
work = sys.argv[1]

def median_cpu(name):
    data = json.load(open(os.path.join(work, "time.json")))
    for b in data["benchmarks"]:
        if b.get("run_name") == name and b.get("aggregate_name") == "median":
            return b
    raise SystemExit("no result for " + name)

def ns(b):  # CPU time per iteration in ns
    unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["cpu_time"] * unit

zero = ns(median_cpu("frame_zero"))
typical = ns(median_cpu("frame_typical"))
large_b = median_cpu("frame_largest")
large = ns(large_b)
evaluated = large_b["evaluated"]
one = median_cpu("frame_typical_per_thread/real_time/threads:1")["items_per_second"]
two = median_cpu("frame_typical_per_thread/real_time/threads:2")["items_per_second"]
create, parse = ns(median_cpu("document_create")), ns(median_cpu("document_parse"))
export, dump = ns(median_cpu("document_export")), ns(median_cpu("document_dump"))

instr = {}
count_path = os.path.join(work, "count.txt")
if os.path.exists(count_path):
    counts = dict(line.split(None, 1) for line in open(count_path) if line.strip() and not line.startswith("item"))
    evaluated_i = float(counts["evaluated"].split()[0])
    for f in glob.glob(os.path.join(work, "cg.out*")):
        text = open(f).read()
        m = re.search(r"^desc: Trigger: Client Request: item (\S+) (\d+)", text, re.M)
        t = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        if m and t:
            instr[m.group(1)] = int(t.group(1)) / int(m.group(2))

def row(work_name, time_text, instr_text, goal):
    print(f"| {work_name} | {time_text} | {instr_text} | {goal} |")

print()
print("| Work | Time | Instructions | Goal |")
print("|---|---|---|---|")
i = instr
row("zero-input tracker, per frame", f"{zero:.0f} ns", f"{i['frame_zero']:.0f}" if i else "-", "no higher than before")
row("typical configuration over zero-input tracker", f"{typical / zero:.2f}x ({typical:.0f} ns)",
    f"{i['frame_typical'] / i['frame_zero']:.2f}x ({i['frame_typical']:.0f})" if i else "-", "<= 3x")
row(f"largest configuration, per evaluated constraint ({evaluated:.0f} per frame)",
    f"{(large - zero) / evaluated:.2f} ns",
    f"{(i['frame_largest'] - i['frame_zero']) / evaluated_i:.1f}" if i else "-", "<= 8 ns, <= 60")
row("orv_create of a 1 MiB document over nlohmann::json::parse", f"{create / parse:.2f}x",
    f"{i['document_create'] / i['document_parse']:.2f}x" if i else "-", "<= 1.25x")
row("orv_export over dump(4)", f"{export / dump:.2f}x",
    f"{i['document_export'] / i['document_dump']:.2f}x" if i else "-", "<= 1.25x")
row("two trackers on two threads over one on one", f"{two / one:.2f}x", "-", ">= 1.8x")
PY
