#!/usr/bin/env bash
# Set-up and build driver.
#   ./build.sh        install what is missing, build the library and the orv tool, show what they offer and
#                     install them into ~/.local
#   ./build.sh check  build Release and run the fast tests (all but those labelled slow)
#   ./build.sh test   install what is missing, then build and test in a normal and a sanitizer build
#   ./build.sh windows   install what is missing, cross-build for Windows, make the zip and the installer
#   ./build.sh package   install what is missing, build the Debian package orv_VERSION_amd64.deb, run lintian
#   ./build.sh install [BUILD_DIR]   install a finished build (build/release) into ~/.local, as ./build.sh does
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake ninja-build pkg-config python3 binutils
          nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          help2man man-db python3-venv python3-pip python3-setuptools python3-wheel)
# The picture tests open every drawn SVG in headless Chromium.
packages+=(chromium)
# orv live: the web server (Boost.Beast) and frame times of a video (ffprobe).
packages+=(libboost-dev ffmpeg)
# Keyboard output: XTest through libxdo, uinput through libevdev, and an X server for its tests.
packages+=(libx11-dev libxdo-dev libevdev-dev xvfb)
# Windows (`test` and `windows` only): the MinGW-w64 cross compiler (POSIX threads) and Wine, which runs
# the Windows tests.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64)
# The installers (`test`, `package`, `windows`): Debian's NSIS for the Windows one, lintian for the package.
windows_installer_packages=(nsis)
package_packages=(lintian)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

# The live page's npm packages (tracker, browser driver for its test), pinned by web/package-lock.json;
# Debian's nodejs and npm when no npm is installed. Reinstalled only when the lock file changed.
install_web() {
    if ! command -v npm >/dev/null; then
        local sudo=()
        [ "$(id -u)" -ne 0 ] && sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq nodejs npm
    fi
    if [ ! web/package-lock.json -ot web/node_modules/.package-lock.json ]; then
        (cd web && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

configure_and_build() {  # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DORV_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

configure_windows() {  # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DORV_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_FUZZ=OFF -DORV_BUILD_BENCH=OFF "$@" >/dev/null
}

# The Windows test targets of `./build.sh test` and, for ctest, the registered tests it does not build.
windows_test_targets=(orv-c orv orv_installer orv_api_tests orv_config_tests orv_engine_tests orv_frame_tests orv_hands_tests
                      orv_session_tests orv_input_tests orv_windows_key_logger orv_windows_pointer_logger)
windows_untested='^orv_(hands|engine)_allocation_tests(_NOT_BUILT)?$'

build_windows_tests() {  # dir
    configure_windows "$1" -DORV_BUILD_TESTS=ON
    cmake --build "$1" -j "$jobs" --target "${windows_test_targets[@]}"
}

# The library, the orv command, its man page, the page and the examples into ~/.local, where a new login
# shell finds `orv` and `man orv`: Debian's ~/.profile puts ~/.local/bin on PATH once it exists, and man
# looks in ../share/man beside every folder on PATH.
install_user() {  # build dir
    local prefix=$HOME/.local
    cmake --install "$1" --prefix "$prefix" >/dev/null
    echo "Installed orv into $prefix/bin, its man page into $prefix/share/man, the library into $prefix/lib"
    # A login shell, as a new terminal starts it, not this shell's PATH.
    if ! (cd / && env -i HOME="$HOME" USER="${USER:-}" LOGNAME="${LOGNAME:-}" bash -lc 'command -v orv' 2>/dev/null) \
            | grep -qx "$prefix/bin/orv"; then
        echo "Note: $prefix/bin is not on PATH in a login shell; add this line to ~/.profile:"
        echo "  PATH=\"\$HOME/.local/bin:\$PATH\""
    elif [[ ":$PATH:" != *":$prefix/bin:"* ]]; then
        echo "Open a new login shell (or run: . ~/.profile) to have orv and man orv there."
    fi
}

# The Debian package of a build for /usr, in build/package: cmake/debian_package_settings.cmake says how.
build_package() {
    cmake -S "$root" -B build/package -G Ninja -DORV_WERROR=ON -C "$root/cmake/debian_package_settings.cmake" >/dev/null
    cmake --build build/package -j "$jobs" --target package
}

stage() {  # name, command...: runs the command and reports how long it took
    local name=$1 start=$SECONDS; shift
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

run_tests() {  # dir, extra ctest arguments...
    local dir=$1; shift
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@"
}

# A CI machine's disk need only hold one build at a time (the five builds of `test` take about 11 GB
# together): under CI a build that passed its tests is removed; one that failed stays for its logs.
done_with() {  # build dir
    if [ -n "${CI:-}" ]; then
        rm -rf "$1"
        echo "== removed $1 (CI): $(df -h --output=avail . | tail -1 | tr -d ' ') free"
    fi
}

case "${1:-run}" in
    run)
        install_missing
        install_web
        # Only what the demo and an install need: the library, the orv tool and its man page; `test` builds
        # everything else.
        cmake -S "$root" -B build/release -G Ninja -DORV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build build/release -j "$jobs" --target orv-c orv orv_man orv_changelog
        lib=$(ls build/release/liborv-c.so.1)
        echo
        echo "Built $lib ($(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/SONAME \1/p'))"
        echo "Exported functions:"
        nm -D --defined-only "$lib" | awk '$2 == "T" { print "  " $3 }' | sort
        echo
        echo "Replaying real tracker output (three squats at 5 fps) with a squat counter:"
        echo "  build/release/orv replay examples/squat/squat.json examples/squat/squats.jsonl --lead-in 2000"
        build/release/orv replay examples/squat/squat.json examples/squat/squats.jsonl --lead-in 2000
        echo
        install_user build/release
        ;;
    install)
        install_user "${2:-build/release}"
        ;;
    package)
        packages+=("${package_packages[@]}")
        install_missing
        install_web
        build_package
        deb=$(ls build/package/orv_*_amd64.deb)
        echo
        echo "lintian $deb:"
        lintian --fail-on error "$deb"
        echo "Built $deb: install it with  apt-get install ./$deb"
        ;;
    check)
        # The tests a change is checked with in a couple of minutes: no sanitizer, compiler or Windows build,
        # and none of the tests labelled slow.
        install_missing
        install_web
        stage "g++ Release build" configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
        stage "fast tests" run_tests build/release -LE slow
        echo
        echo "The slow tests (browser end to end, pictures, pip install, build without optional packages):"
        echo "  ctest --test-dir build/release -L slow --output-on-failure"
        echo "Everything (Release, sanitizers, clang, ThreadSanitizer, Windows under Wine): ./build.sh test"
        ;;
    test)
        packages+=("${windows_packages[@]}" "${windows_installer_packages[@]}" "${package_packages[@]}")
        install_missing
        install_web
        stage "g++ Release build" configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
        echo "== free disk: $(df -h --output=avail . | tail -1 | tr -d ' ')"
        stage "g++ Release tests" run_tests build/release
        done_with build/release
        stage "sanitizer build" configure_and_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            stage "sanitizer tests" run_tests build/sanitize
        done_with build/sanitize
        # clang, optimised as packagers build it: the library, the tools and every test.
        CC=clang CXX=clang++ stage "clang Release build" configure_and_build build/clang \
            -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH=OFF
        # The browser end-to-end runs test the page and the server's protocol, not the compiler: once, in the
        # g++ build, is enough (the server's C++ is tested here by tests/host/live without a browser).
        stage "clang Release tests" run_tests build/clang -E '^(live_e2e|live_cameras_e2e)$'
        done_with build/clang
        # ThreadSanitizer (clang): the C interface tests, eight trackers on eight threads among them.
        CC=clang CXX=clang++ stage "ThreadSanitizer configure" \
            cmake -S "$root" -B build/tsan -G Ninja -DORV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DORV_SANITIZE_THREAD=ON -DORV_BUILD_FUZZ=OFF -DORV_BUILD_BENCH=OFF >/dev/null
        stage "ThreadSanitizer build" cmake --build build/tsan -j "$jobs" --target orv_api_tests
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 stage "ThreadSanitizer tests" build/tsan/tests/api/orv_api_tests
        done_with build/tsan
        # Windows, cross-built with MinGW-w64 and run under Wine: only what its tests need (the DLL, orv.exe,
        # the library's module tests, the key logger window).
        stage "Windows build" build_windows_tests build/windows-test
        stage "Windows tests (Wine)" run_tests build/windows-test -E "$windows_untested"
        done_with build/windows-test
        ;;
    windows)
        packages+=("${windows_packages[@]}" "${windows_installer_packages[@]}")
        install_missing
        install_web
        configure_windows build/windows -DORV_BUILD_TESTS=OFF
        cmake --build build/windows -j "$jobs" --target package orv_installer
        echo
        echo "Built $(ls build/windows/orv-*-windows-x86_64.zip)"
        echo "Built $(ls build/windows/orv-*-setup.exe) (per user, no administrator rights; /S installs silently)"
        ;;
    *)
        echo "usage: $0 [run|check|test|windows|package|install [BUILD_DIR]]" >&2
        exit 2
        ;;
esac
