#!/usr/bin/env bash
# Installs the built program into a scratch root and checks that everything a
# desktop expects lands in its place. With --release it first builds the .deb
# exactly as the README tells a maker to (scripts/build-deb, in a new build
# folder), installs that build and checks the .deb too. Given CHECKER
# (installed_module_check, in tests/e2e), it also runs the installed program on
# a display of its own and checks that it opens its browser module.
#
# Usage: install_test.sh --release
#        install_test.sh BUILD [CHECKER]
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=""
if [[ $1 == --release ]]; then
  build="$scratch/build-release"
  checker=""
  # A build beside the test suite's own: a few cores are enough.
  deb=$(CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} "$(dirname "$0")/../../scripts/build-deb" \
    "$build" -DCATALOGUE_URL=http://downloads.example.com/photo/down.txt 2>"$scratch/build.log" | tail -n 1) ||
    { cat "$scratch/build.log" >&2; fail "scripts/build-deb failed"; }
  [[ -f "$deb" ]] || { cat "$scratch/build.log" >&2; fail "scripts/build-deb made no .deb"; }
else
  build=$1
  checker=${2:-}
fi

root="$scratch/install"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

[[ -x "$root/usr/bin/zhulan-preview" ]] || fail "no program in /usr/bin"
desktop="$root/usr/share/applications/zhulan-preview.desktop"
[[ -f "$desktop" ]] || fail "no desktop entry"
grep -qx 'Name=竹岚软件预览与下载工具' "$desktop" || fail "desktop entry has the wrong name"
grep -qx 'Exec=zhulan-preview' "$desktop" || fail "desktop entry runs something else"
grep -qx 'Icon=zhulan-preview' "$desktop" || fail "desktop entry names another icon"
grep -q '^Categories=.*;' "$desktop" || fail "desktop entry has no category"
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/zhulan-preview.png"
  [[ -f "$icon" ]] || fail "no ${size}px icon"
  identify -format '%w %h' "$icon" | grep -qx "$size $size" || fail "the ${size}px icon has another size"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/zhulan-preview.svg"
[[ -f "$svg" ]] || fail "no scalable icon"
identify "$svg" >/dev/null 2>&1 || fail "the scalable icon does not read as SVG"
module=$(find "$root/usr/lib" -name 'libzl_gtk_browser.so' | head -n 1)
[[ -n "$module" ]] || fail "no browser module"
[[ -f "$root/usr/share/man/man1/zhulan-preview.1.gz" ]] || fail "no manual page"
[[ -f "$root/usr/share/doc/zhulan-preview/copyright" ]] || fail "no copyright file"
[[ -f "$root/usr/share/doc/zhulan-preview/changelog.gz" ]] || fail "no changelog"
metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' | head -n 1)
[[ -n "$metainfo" ]] || fail "no AppStream metainfo"

# What a Debian packager and a software centre check. An error fails the test;
# lintian's warnings fail it too (its informational notes do not).
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
man --warnings -E UTF-8 -l "$root/usr/share/man/man1/zhulan-preview.1.gz" 2>&1 >/dev/null | grep . &&
  fail "the manual page has mistakes"
if [[ -n "$deb" ]]; then
  found=$(lintian --allow-root --fail-on error,warning "$deb") || { echo "$found" >&2; fail "lintian: $deb"; }
  echo "$found"
fi
if [[ -z "$checker" ]]; then
  echo "1 passed, 0 failed"
  exit 0
fi
# The installed program itself, asked for a download, must open the installed
# module (it looks relative to its own folder), whatever the build type.
status=0
"$checker" "$root/usr/bin/zhulan-preview" "$module" || status=$?
[[ $status -eq 77 ]] && exit 77
[[ $status -eq 0 ]] || fail "the installed program did not open its module"
echo "1 passed, 0 failed"
