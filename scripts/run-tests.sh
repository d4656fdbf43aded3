#!/usr/bin/env bash
# Runs the whole suite inside a private X server (Xvfb) with openbox and a private D-Bus
# session bus; all three are started here and stopped afterwards.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- "$here/test-session.sh" "$build"
