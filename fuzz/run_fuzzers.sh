#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them, one process at a time and niced.
#   fuzz/run_fuzzers.sh run SECONDS [TARGET...]   fuzz each target (all by default) for a budget of SECONDS
#   fuzz/run_fuzzers.sh merge [TARGET...]         minimise work corpus + committed corpus into fuzz/corpus/TARGET
#   fuzz/run_fuzzers.sh table                     one row per target from the last run's logs
# Environment: ORV_FUZZ_RUNS stops each run after that many executions (the time budget still caps it),
# ORV_FUZZ_JOBS runs that many targets at once (default 1, one core each), ORV_FUZZ_WORKERS runs each
# target as that many libFuzzer processes sharing its work corpus (default 1; ORV_FUZZ_RUNS then counts per
# process), ORV_FUZZ_NICE is the runs' niceness (default 10; 0 for a campaign whose rate matters on a busy
# machine).
# Work corpora grow in build/fuzz/work/TARGET, crash inputs land in build/fuzz/artifacts/TARGET/, each run's
# output in build/fuzz/logs/TARGET.log (with workers, each process's in build/fuzz/logs/TARGET/fuzz-N.log). The JSON targets use fuzz/dictionaries/json.dict. After fixing a
# crash, copy its input into fuzz/corpus/TARGET/ so the regression tests keep replaying it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ORV_FUZZ_BUILD:-$root/build/fuzz}
all_targets=(engine_update hand_observations keyboard_text session configuration capi_update capi_document printable live_message)

configure() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORV_LIBFUZZER=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >/dev/null
}

targets_or_all() {  # prints the requested targets that exist in this tree
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${all_targets[@]}")
    for t in "${wanted[@]}"; do [ -f "$root/fuzz/$t.cpp" ] && echo "$t"; done
}

build_targets() {
    local names=()
    for t in "$@"; do names+=("orv_fuzz_$t"); done
    nice -n 10 cmake --build "$build" -j 2 --target "${names[@]}"
}

max_len() {  # a script of 64 frames fits in 4 KiB; documents need room for a full sample configuration
    case $1 in
        configuration) echo 16384 ;;
        capi_document) echo 8192 ;;  # the whole sample fits written compactly (seed_sample_compact)
        *) echo 4096 ;;
    esac
}

dictionary() {
    case $1 in
        configuration|capi_document|live_message) echo "-dict=$root/fuzz/dictionaries/json.dict" ;;
    esac
}

# Executions, executions per second, seconds, coverage (edges / features), findings and the machine's load
# average at the start and the end of a run, from its log.
# With workers, executions and rates are the sums over the processes, the time and coverage their largest.
summary() {  # target
    local log=$build/logs/$1.log
    local logs=("$log")
    if [ -d "$build/logs/$1" ]; then mapfile -t logs < <(ls "$build/logs/$1"/fuzz-*.log); fi
    local runs rate seconds cov ft findings load
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | awk '{s += $1} END {if (NR) print s}')
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "${logs[@]}" | awk '{s += $1} END {if (NR) print s}')
    seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "${logs[@]}" | sort -n | tail -n 1)
    cov=$(grep -ho 'cov: [0-9]*' "${logs[@]}" | cut -d' ' -f2 | sort -n | tail -n 1)
    ft=$(grep -ho 'ft: [0-9]*' "${logs[@]}" | cut -d' ' -f2 | sort -n | tail -n 1)
    findings=$(find "$build/artifacts/$1" -type f | wc -l)
    load=$(sed -n 's/^load: //p' "$log" | paste -sd '>' | sed 's/>/ → /')
    printf '| %s | %s | %s | %s | %s / %s | %s | %s |\n' "$1" "${runs:-?}" "${rate:-?}" "${seconds:-?}" \
        "${cov:-?}" "${ft:-?}" "$findings" "${load:-?}"
}

load_average() { cut -d' ' -f1 /proc/loadavg; }

fuzz_one() {  # target seconds
    local t=$1 seconds=$2
    mkdir -p "$build/work/$t" "$build/artifacts/$t" "$build/logs"
    local runs=()
    [ -n "${ORV_FUZZ_RUNS:-}" ] && runs=(-runs="$ORV_FUZZ_RUNS")
    local workers=${ORV_FUZZ_WORKERS:-1}
    rm -rf "$build/logs/$t"
    if [ "$workers" -gt 1 ]; then
        # libFuzzer writes each worker's log into the directory it runs in.
        mkdir -p "$build/logs/$t"
        runs+=(-jobs="$workers" -workers="$workers")
    fi
    {
        echo "load: $(load_average)"
        if [ "$workers" -gt 1 ]; then cd "$build/logs/$t"; fi
        # No allocation stacks, no malloc fill and a small quarantine: the properties and ASan's checks
        # stay, the bookkeeping and fresh pages that cost a good part of every input go.
        # shellcheck disable=SC2046
        ASAN_OPTIONS=malloc_context_size=0:max_malloc_fill_size=0:quarantine_size_mb=16 \
        nice -n "${ORV_FUZZ_NICE:-10}" "$build/fuzz/orv_fuzz_$t" "$build/work/$t" "$root/fuzz/corpus/$t" \
            $(dictionary "$t") "${runs[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" 2>&1 || true
        echo "load: $(load_average)"
    } >"$build/logs/$t.log"
    summary "$t"
}

mode=${1:-}
shift || true
case $mode in
    run)
        seconds=${1:?seconds}
        shift
        configure
        mapfile -t targets < <(targets_or_all "$@")
        build_targets "${targets[@]}"
        jobs=${ORV_FUZZ_JOBS:-1}
        for t in "${targets[@]}"; do
            while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
            echo "== fuzzing $t for at most ${seconds}s" >&2
            fuzz_one "$t" "$seconds" &
        done
        wait
        ;;
    table)
        echo "| target | executions | exec/s | seconds | coverage (edges / features) | findings | load |"
        echo "|---|---|---|---|---|---|---|"
        for t in $(targets_or_all "$@"); do [ -f "$build/logs/$t.log" ] && summary "$t"; done
        ;;
    merge)
        configure
        mapfile -t targets < <(targets_or_all "$@")
        build_targets "${targets[@]}"
        for t in "${targets[@]}"; do
            fresh=$build/merged/$t
            rm -rf "$fresh" && mkdir -p "$fresh" "$build/work/$t" "$root/fuzz/corpus/$t"
            # Seeds and regressions keep their names and count first; of everything else the fuzzer found,
            # only what reaches an edge they do not is added, under its content hash. Edges, not hit counts
            # (-use_counters=0): the fewest inputs that cover the code the corpus covers.
            find "$root/fuzz/corpus/$t" -type f \( -name 'seed_*' -o -name 'crash_*' -o -name 'regression-*' \) \
                -exec cp {} "$fresh/" \;
            # A still running campaign replaces files of its work corpus as it shortens them: merge a copy.
            found=$build/merge_work/$t
            rm -rf "$found" && mkdir -p "$found" && cp -r "$build/work/$t/." "$found/"
            nice -n 10 "$build/fuzz/orv_fuzz_$t" -set_cover_merge=1 -use_counters=0 -max_len="$(max_len "$t")" "$fresh" \
                "$root/fuzz/corpus/$t" "$found" 2>&1 | grep '^MERGE-OUTER: [0-9]* new files'
            rm -rf "$found"
            find "$root/fuzz/corpus/$t" -type f ! -name 'seed_*' ! -name 'crash_*' ! -name 'regression-*' -delete
            # Content already in the corpus (a seed or regression under its own name) is not copied again.
            declare -A have=()
            while read -r sum _; do have[$sum]=1; done < <(find "$root/fuzz/corpus/$t" -type f -exec sha1sum {} +)
            for f in "$fresh"/*; do
                [ -e "$f" ] || continue
                sum=$(sha1sum "$f" | cut -d' ' -f1)
                [ -n "${have[$sum]:-}" ] || cp "$f" "$root/fuzz/corpus/$t/$(basename "$f")"
            done
            unset have
            echo "$t: $(find "$root/fuzz/corpus/$t" -type f | wc -l) files in fuzz/corpus/$t"
        done
        ;;
    *)
        echo "usage: $0 run SECONDS [TARGET...] | merge [TARGET...] | table [TARGET...]" >&2
        exit 2
        ;;
esac
