#!/usr/bin/env bash
# `./build.sh install BUILD_DIR`, the step that ends `./build.sh`, into a fresh home: with Debian's
# ~/.profile a new login shell runs `orv` by name and finds its man page; with a ~/.profile that does not put
# ~/.local/bin on PATH, build.sh says what to add.
#   user_install_check.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION
set -euo pipefail
src=$1 build=$2 work=$3 version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f /etc/skel/.profile ] || { echo "skipped: no /etc/skel/.profile, the ~/.profile a new Debian user gets"; exit 77; }

for profile in debian bare; do
    home=$work/$profile
    rm -rf "$home" && mkdir -p "$home"
    case $profile in
        debian) cp /etc/skel/.profile /etc/skel/.bashrc "$home/" ;;
        bare) printf '# a ~/.profile of its own\n' >"$home/.profile" ;;
    esac
    printed=$(cd / && env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin "$src/build.sh" install "$build") \
        || fail "build.sh install failed: $printed"
    [ -x "$home/.local/bin/orv" ] || fail "no $home/.local/bin/orv"
    login=$(cd / && env -i HOME="$home" bash -lc 'orv --version && man -w orv' 2>&1) || login="failed: $login"
    case $profile in
        debian)
            [ "$login" = "orv $version"$'\n'"$home/.local/share/man/man1/orv.1.gz" ] \
                || fail "a login shell with Debian's ~/.profile: $login"
            [[ $printed != *"Note:"* ]] || fail "build.sh asks to change a ~/.profile that needs nothing: $printed"
            ;;
        bare)
            [[ $login == failed:* ]] || fail "orv ran in a login shell without ~/.local/bin on PATH: $login"
            [[ $printed == *"is not on PATH in a login shell; add this line to ~/.profile:"*'PATH="$HOME/.local/bin:$PATH"'* ]] \
                || fail "build.sh does not say how to put ~/.local/bin on PATH: $printed"
            # Its advice, taken as written, is enough.
            printf 'PATH="$HOME/.local/bin:$PATH"\n' >>"$home/.profile"
            login=$(cd / && env -i HOME="$home" bash -lc 'orv --version && man -w orv' 2>&1) \
                || fail "a login shell after the advice: $login"
            ;;
    esac
done
echo "build.sh install: orv and man orv work in a new login shell"
