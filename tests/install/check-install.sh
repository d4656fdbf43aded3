#!/usr/bin/env bash
# Installs the build into a private prefix, as `cmake --install` does for a user, and checks that
# the desktop finds what it needs there: the program, its desktop entry (valid, starting the
# installed program, naming the installed icon) and the icon in the hicolor theme.
set -euo pipefail
cmake="$1"
build="$2"
program="$3"
prefix="$(mktemp -d)/prefix with a blank"
trap 'rm -rf "$(dirname "$prefix")"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

bin="$prefix/bin/ondrel"
entry="$prefix/share/applications/local.ondrel.app.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/local.ondrel.app.svg"
[ -x "$bin" ] || fail "no program at $bin"
cmp -s "$bin" "$program" || fail "the installed program is not the one built"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$icon" ] || fail "no icon at $icon"
grep -q '<svg' "$icon" || fail "the icon is no SVG drawing"

# The entry starts the installed program (quoted: the prefix has a blank) and names the icon.
grep -qxF "Exec=\"$bin\"" "$entry" || fail "Exec does not start $bin: $(grep '^Exec=' "$entry")"
grep -qxF "Icon=local.ondrel.app" "$entry" || fail "Icon does not name the installed icon"
grep -qxF "Name=Ondrel" "$entry" || fail "the entry is not named Ondrel"

# desktop-file-validate (desktop-file-utils, from scripts/deps.sh) checks the entry's keys and
# values as the desktop reads them; hints and warnings count as failures too.
validator="$(command -v desktop-file-validate || true)"
[ -n "$validator" ] || fail "desktop-file-validate is missing: run scripts/deps.sh"
report="$("$validator" "$entry" 2>&1)" || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

# The entry is readable by the desktop, as installed entries are.
[ "$(stat -c %a "$entry")" = 644 ] || fail "the entry's mode is $(stat -c %a "$entry")"
echo "installed into $prefix: program, desktop entry and icon"
