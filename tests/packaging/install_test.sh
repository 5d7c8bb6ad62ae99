#!/usr/bin/env bash
# Installs the built program into a scratch root and checks that everything a
# desktop expects lands in its place, and that the installed program finds its
# browser module.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x "$root/usr/bin/zhulan-preview" ]] || fail "no program in /usr/bin"
desktop="$root/usr/share/applications/zhulan-preview.desktop"
[[ -f "$desktop" ]] || fail "no desktop entry"
grep -qx 'Name=竹岚软件预览与下载工具' "$desktop" || fail "desktop entry has the wrong name"
grep -qx 'Exec=zhulan-preview' "$desktop" || fail "desktop entry runs something else"
grep -qx 'Icon=zhulan-preview' "$desktop" || fail "desktop entry names another icon"
grep -q '^Categories=.*;' "$desktop" || fail "desktop entry has no category"
for size in 48 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/zhulan-preview.png"
  [[ -f "$icon" ]] || fail "no ${size}px icon"
  identify -format '%w %h' "$icon" | grep -qx "$size $size" || fail "the ${size}px icon has another size"
done
# The program looks for its module relative to its own folder.
module=$(find "$root/usr/lib" -name 'libzl_gtk_browser.so' | head -n 1)
[[ -n "$module" ]] || fail "no browser module"
relative=$(strings "$root/usr/bin/zhulan-preview" | grep -m 1 -x '\.\./lib.*/libzl_gtk_browser\.so' || true)
[[ -n "$relative" && -f "$root/usr/bin/$relative" ]] || fail "the installed program cannot find its module ($relative)"
echo "1 passed, 0 failed"
