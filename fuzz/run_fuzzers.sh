#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them, one process at a time and niced.
#   fuzz/run_fuzzers.sh run SECONDS [TARGET...]   fuzz each target (all by default) for SECONDS
#   fuzz/run_fuzzers.sh merge [TARGET...]         minimise work corpus + committed corpus into fuzz/corpus/TARGET
# Work corpora grow in build/fuzz/work/TARGET, crash inputs land in build/fuzz/artifacts/TARGET/. After fixing
# a crash, copy its input into fuzz/corpus/TARGET/ so the regression tests keep replaying it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz
all_targets=(engine_update hand_observations keyboard_text session configuration capi_update)

configure() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORV_LIBFUZZER=ON -DORV_BUILD_TESTS=OFF >/dev/null
}

targets_or_all() {  # prints the requested targets that exist in this tree
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${all_targets[@]}")
    for t in "${wanted[@]}"; do [ -f "$root/fuzz/$t.cpp" ] && echo "$t"; done
}

build_target() {
    nice -n 10 cmake --build "$build" -j 2 --target "orv_fuzz_$1"
}

max_len() {  # scripts of many frames need room; texts and single frames do not
    case $1 in
        engine_update|session|capi_update) echo 65536 ;;
        configuration) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

mode=${1:-}
shift || true
case $mode in
    run)
        seconds=${1:?seconds}
        shift
        configure
        for t in $(targets_or_all "$@"); do
            build_target "$t"
            mkdir -p "$build/work/$t" "$build/artifacts/$t"
            echo "== fuzzing $t for ${seconds}s"
            nice -n 10 "$build/fuzz/orv_fuzz_$t" "$build/work/$t" "$root/fuzz/corpus/$t" \
                -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
                -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" 2>&1 | grep -v -e '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' -e NEW_FUNC || true
        done
        ;;
    merge)
        configure
        for t in $(targets_or_all "$@"); do
            build_target "$t"
            fresh=$build/merged/$t
            rm -rf "$fresh" && mkdir -p "$fresh" "$build/work/$t"
            nice -n 10 "$build/fuzz/orv_fuzz_$t" -merge=1 -max_len="$(max_len "$t")" "$fresh" \
                "$root/fuzz/corpus/$t" "$build/work/$t" 2>&1 | tail -n 2
            # Seeds keep their names; everything the fuzzer found is kept under its content hash.
            find "$root/fuzz/corpus/$t" -type f ! -name 'seed_*' ! -name 'crash_*' -delete
            for f in "$fresh"/*; do
                [ -e "$f" ] || continue
                name=$(basename "$f")
                if ! cmp -s "$f" "$root/fuzz/corpus/$t/$name" && ! find "$root/fuzz/corpus/$t" -type f -exec cmp -s "$f" {} \; -quit -print | grep -q .; then
                    cp "$f" "$root/fuzz/corpus/$t/$name"
                fi
            done
            echo "$t: $(find "$root/fuzz/corpus/$t" -type f | wc -l) files in fuzz/corpus/$t"
        done
        ;;
    *)
        echo "usage: $0 run SECONDS [TARGET...] | merge [TARGET...]" >&2
        exit 2
        ;;
esac
