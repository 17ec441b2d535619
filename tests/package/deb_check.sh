#!/usr/bin/env bash
# Builds the Debian package as ./build.sh package does, checks what it holds and declares and that lintian
# finds no errors, then (as root only) installs it with apt-get, uses everything it installs the way a user
# and a host's developer would, and removes it again with nothing left behind.
#   deb_check.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
src=$1 work=$2 version=$3
build=$work/build
deb=$build/orv_${version}_amd64.deb
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
quiet() {  # runs a command, showing its output only when it fails
    local log=$work/last.log
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

# Built with the compiler of the build that runs this test, in a build tree of its own.
quiet cmake -S "$src" -B "$build" -G Ninja -C "$src/cmake/debian_package_settings.cmake" -DORV_WERROR=ON
quiet cmake --build "$build" -j 6 --target package
[ -f "$deb" ] || fail "no $deb"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' >"$work/contents"
for path in /usr/bin/orv $libdir/liborv-c.so.1.0.0 $libdir/liborv-c.so.1 $libdir/liborv-c.so /usr/include/orv.h \
            $libdir/pkgconfig/orv.pc $libdir/cmake/orv/orvConfig.cmake $libdir/cmake/orv/orvTargets.cmake \
            /usr/share/man/man1/orv.1.gz /usr/share/orv/web/index.html /usr/share/orv/web/pose/pose.js \
            /usr/share/orv/web/holistic/holistic.js /usr/share/orv/examples/squat/squat.json \
            /usr/share/doc/orv/copyright /usr/share/doc/orv/changelog.gz; do
    grep -qx "$path" "$work/contents" || fail "the package does not hold $path"
done
[ "$(dpkg-deb -f "$deb" Package)" = orv ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libc6 libstdc++6; do
    [[ $depends == *"$dependency ("* ]] || fail "Depends lacks $dependency: $depends"
done
rm -rf "$work/control" && dpkg-deb -e "$deb" "$work/control"
grep -q '^liborv-c 1 orv (>= ' "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs")"
grep -q 'ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"

lintian_skipped=
if command -v lintian >/dev/null; then
    # Errors fail; warnings are shown.
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
else
    lintian_skipped="lintian is not installed (./build.sh test and ./build.sh package install it)"
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package system-wide needs root (CI runs this as root)${lintian_skipped:+; $lintian_skipped}"
    exit 77
fi
if dpkg-query -W -f='${Status}' orv 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: a package orv is already installed on this machine; not replacing it"
    exit 77
fi

live_pid=
cleanup() {
    [ -n "$live_pid" ] && kill "$live_pid" 2>/dev/null || true
    dpkg --purge orv >/dev/null 2>&1 || true
}
trap cleanup EXIT
# Waiting for the package database when another apt or dpkg holds it.
quiet env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "$deb"

# A user's fresh environment: nothing of the build on any path.
home=$work/home
rm -rf "$home" && mkdir -p "$home"
user() { env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin "$@"; }

[ "$(user sh -c 'command -v orv')" = /usr/bin/orv ] || fail "orv is not /usr/bin/orv"
[ "$(user orv --version)" = "orv $version" ] || fail "orv --version printed $(user orv --version)"
[ "$(user man -w orv)" = /usr/share/man/man1/orv.1.gz ] || fail "man -w orv found $(user man -w orv)"
libs=$(user pkg-config --libs orv | xargs)  # pkg-config ends its flags with a space
[ "$libs" = "-lorv-c" ] || fail "pkg-config --libs orv printed $libs"
# grep reads to the end: with -q it could stop early and fail the pipeline through ldconfig's SIGPIPE.
ldconfig -p | grep "liborv-c.so.1 .*/lib/$multiarch/liborv-c.so.1$" >/dev/null || fail "ldconfig does not know liborv-c.so.1"

# A C host against the installed library: with pkg-config, and with find_package(orv).
host=$src/tests/api/install
read -r -a flags <<<"$(user pkg-config --cflags --libs orv)"
quiet user cc -std=c99 -Wall -Wextra -Werror "$host/host.c" "${flags[@]}" -o "$work/host"
quiet user "$work/host"
quiet user cmake -S "$host" -B "$work/host_build" -G Ninja -DORV_EXPECTED_VERSION="$version"
quiet user cmake --build "$work/host_build"
quiet user "$work/host_build/host"

# orv live on an installed example serves its page on 127.0.0.1 and says where.
(cd "$home" && exec env -i HOME="$home" PATH=/usr/bin:/bin orv live /usr/share/orv/examples/squat/squat.json --port 0 \
    >"$work/live.out" 2>"$work/live.err") &
live_pid=$!
address=
for _ in $(seq 300); do
    address=$(sed -n 's|^orv live: open \(http://127\.0\.0\.1:[0-9]*/[^ ]*\) in a browser.*|\1|p' "$work/live.out")
    [ -n "$address" ] && break
    kill -0 "$live_pid" 2>/dev/null || fail "orv live ended: $(cat "$work/live.err")"
    sleep 0.1
done
[ -n "$address" ] || fail "orv live printed no 127.0.0.1 address: $(cat "$work/live.out" "$work/live.err")"
python3 - "$address" <<'PY' || fail "orv live does not serve its page at $address"
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as response:
    page = response.read().decode()
assert response.status == 200 and "<html" in page.lower(), page[:200]
PY
kill "$live_pid" && wait "$live_pid" || true
live_pid=
grep -q "orv live: stopped after" "$work/live.out" || fail "orv live did not stop cleanly: $(cat "$work/live.out" "$work/live.err")"

# Removed cleanly: none of the package's files, links or own folders are left.
quiet dpkg -r orv
trap - EXIT
left=$(while read -r path; do
    [ -z "$path" ] && continue
    if [ -L "$path" ] || [ -f "$path" ]; then echo "$path"; fi
done <"$work/contents")
[ -z "$left" ] || fail "left after dpkg -r: $left"
for dir in /usr/share/orv /usr/share/doc/orv $libdir/cmake/orv; do
    [ ! -e "$dir" ] || fail "left after dpkg -r: $dir"
done
# Its postrm keeps a record in dpkg's database until purged: no trace of the test on the machine.
quiet dpkg --purge orv
echo "orv_${version}_amd64.deb: installed, used and removed${lintian_skipped:+; $lintian_skipped}"
