#!/bin/bash
# The Debian package: built from a copy of the source with dpkg-buildpackage,
# checked by lintian (no errors), installed, and the installed program run
# headless with no build tree around. As root it installs with apt-get and
# removes the package again afterwards (unless it was installed before);
# otherwise it unpacks the package into a directory and runs it from there.
#
# usage: package_test.sh [SOURCE_DIR]
# Exit 0 pass, 1 fail, 77 skipped (packaging tools not installed).
set -u

SRC=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
for tool in dpkg-buildpackage lintian dh; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-package.XXXXXX")
INSTALLED_BY_US=
cleanup() {
    [ -n "$INSTALLED_BY_US" ] && dpkg --purge vortelle >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The source without build trees, as a fresh checkout has it.
mkdir "$WORK/vortelle"
tar -C "$SRC" --exclude='./build*' --exclude=./.git --exclude='./obj-*' --exclude=./debian/.debhelper -cf - . |
    tar -C "$WORK/vortelle" -xf - || fail "copying the source"

# The build goes through ccache with the user's cache (debhelper gives the
# build a HOME of its own) and source paths made relative, so a second build
# from another copy hits the cache.
if command -v ccache >/dev/null 2>&1; then
    CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null)}
    export CCACHE_DIR CCACHE_BASEDIR="$WORK" CCACHE_NOHASHDIR=1
fi
start=$(date +%s)
(cd "$WORK/vortelle" && DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -b -us -uc) \
    >"$WORK/build.log" 2>&1 || { tail -40 "$WORK/build.log"; fail "dpkg-buildpackage failed"; }
echo "ok: package built in $(( $(date +%s) - start )) s"
deb=$(ls "$WORK"/vortelle_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no vortelle_*.deb was made"

# Lintian: warnings are printed, errors fail.
lintian --fail-on error "$WORK"/vortelle_*.changes >"$WORK/lintian.log" 2>&1
status=$?
cat "$WORK/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reports errors"
echo "ok: lintian reports no errors"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vortelle ./usr/share/vortelle/help/vortelle.html ./usr/share/applications/vortelle.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vortelle.svg ./usr/share/xscreensaver/config/vortelle.xml \
    './usr/libexec/xscreensaver/vortelle -> ../../bin/vortelle'; do
    grep -qF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
if [ -f "$SRC/docs/vortelle.1" ]; then
    grep -q './usr/share/man/man1/vortelle.1' <<<"$contents" || fail "the package lacks the manual page"
fi
grep -q '^Categories=.*Settings;DesktopSettings;' <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/applications/vortelle.desktop) ||
    fail "the desktop entry is not in Settings;DesktopSettings"

# Install it, or unpack it where no build tree is.
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    dpkg-query -W -f='${Status}' vortelle 2>/dev/null | grep -q 'install ok installed' || INSTALLED_BY_US=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$WORK/install.log" 2>&1 ||
        { cat "$WORK/install.log"; fail "installing the package failed"; }
    ROOT=
else
    dpkg-deb -x "$deb" "$WORK/root" || fail "unpacking the package failed"
    ROOT=$WORK/root
fi
BIN=$ROOT/usr/bin/vortelle
[ "$(readlink -f "$ROOT/usr/libexec/xscreensaver/vortelle")" = "$(readlink -f "$BIN")" ] ||
    fail "the hack in XScreenSaver's directory is not the installed program"

mkdir "$WORK/elsewhere" "$WORK/home"
cd "$WORK/elsewhere" || fail "cd"
run() { env -i PATH=/usr/bin:/bin HOME="$WORK/home" "$BIN" "$@"; }
run --render frame.png --size 320x240 --seconds 2 --seed 3 || fail "--render failed"
[ "$(head -c 8 frame.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "--render wrote no PNG"
favourites=$(run --list-favorites) || fail "--list-favorites failed"
[ "$(wc -l <<<"$favourites")" -eq 38 ] || fail "--list-favorites listed $(wc -l <<<"$favourites") favourites, not 38"
[ -f "$WORK/home/.config/vortelle/control.ini" ] || fail "the settings file was not created under HOME"
echo "ok: installed program renders and lists the favourites with no build tree"
echo "PASS"
