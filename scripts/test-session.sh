#!/usr/bin/env bash
# Inside Xvfb and the session bus: start openbox, run CTest, stop openbox.
set -uo pipefail
build="$1"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null' EXIT
# Give the window manager a moment to take the screen.
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
export XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
scratch="$(mktemp -d)"
XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
XDG_STATE_HOME="$scratch/state"
XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The session's Secret Service (the keyring), unlocked with a throwaway password, its files in
# the scratch folder. Without it, the first keyring call would start one that asks for a
# password on the screen.
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  eval "$(printf '%s' ondrel-test-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)"
  export GNOME_KEYRING_CONTROL
fi
# In a build configured with ONDREL_SANITIZE=ON any sanitizer report fails the test that caused it. Leak checking is off:
# Qt and the libraries below it keep process-lifetime allocations that it would report.
here="$(cd "$(dirname "$0")" && pwd)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:print_summary=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# ONDREL_TESTS narrows the run to matching tests (a ctest -R pattern).
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${ONDREL_TESTS:+-R "$ONDREL_TESTS"}
status=$?
rm -rf "$scratch"
exit $status
