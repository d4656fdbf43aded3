#!/usr/bin/env bash
# The real `ondrel` program on a private X server (Xvfb, openbox, a session bus), with a library
# of N clips: from starting the process until a copy made in another application is in the
# library folder on disk, and the program's resident memory once it has settled.
#
#   bench/launch-to-capture.sh [build] [clips] [runs] [mixed|texts]
#
# The library is the benchmarks' mixed library, or ordinary copied texts only ("texts").
# Another application (a window of the test helper, started before each run and kept running)
# copies a new text every 50 ms from the moment `ondrel` starts, from a timer of its own and
# asking to be in front before each copy (the program's window takes the focus when it shows);
# the figure is the time until the first of them is found in a file of the library folder. The
# resident memory (VmRSS) is read two seconds after that. ONDREL_BENCH_DEBUG=1 prints the time
# of each copy.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
clips="${2:-50000}"
runs="${3:-3}"
kind="${4:-mixed}"

if [ -z "${ONDREL_BENCH_SESSION:-}" ]; then
  export ONDREL_BENCH_SESSION=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- "$0" "$build" "$clips" "$runs" "$kind"
fi

scratch="$(mktemp -d)"
# A runtime folder of its own: the program's single-instance socket lives there, and one shared
# with another running Ondrel on this machine would hand the launch over to that one.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
helper_pid=""
trap 'kill $wm ${helper_pid} 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

"$build/bench/bench_startup" --home "$scratch/template" "$clips" "$kind"
size=$(stat -c %s "$scratch/template/data/Ondrel/library.json")
echo "library: $clips clips ($kind), library.json $((size / 1000)) kB"

for run in $(seq 1 "$runs"); do
  home="$scratch/run$run"
  cp -a "$scratch/template" "$home"
  folder="$home/data/Ondrel"
  mkdir -p "$home/home" "$home/config"

  # The application the copies come from, fed through a pipe.
  rm -f "$scratch/copier.in"
  mkfifo "$scratch/copier.in"
  "$build/tests/ondrel_x11_helper" window bench-probe BenchProbe "Bench probe" \
    <"$scratch/copier.in" >"$scratch/copier.out" 2>/dev/null &
  helper_pid=$!
  exec 3>"$scratch/copier.in"
  probe=""
  for _ in $(seq 1 100); do
    probe="$(xdotool search --name '^Bench probe$' 2>/dev/null | head -n 1 || true)"
    [ -n "$probe" ] && break
    sleep 0.05
  done
  [ -n "$probe" ] || { echo "the probe window did not appear" >&2; exit 1; }
  xdotool windowactivate --sync "$probe" 2>/dev/null || true

  start=$(now_ms)
  HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=xcb \
    "$build/src/app/ondrel" >/dev/null 2>&1 &
  app=$!
  printf 'repeat\t50\ttext/plain\tlaunch probe %s\n' "$run" >&3
  found=""
  n=0
  seen=""
  looks=0
  while [ $(( $(now_ms) - start )) -lt 20000 ]; do
    # A capture is appended to the change journal: looked for there often, with the shell's
    # own test first, so the looking costs little time of its own.
    if [ -s "$folder/library.journal" ] && grep -Fqs "launch probe $run " "$folder/library.journal"; then
      found=$(now_ms)
      n=$(grep -c '^copied' "$scratch/copier.out" || true)
      break
    fi
    looks=$((looks + 1))
    # Now and then every file of the folder: only files that changed since the last look are
    # searched (the backup copy never holds a new change first).
    files=""
    [ $((looks % 20)) -eq 0 ] && files="$(stat -c '%n %Y %s' "$folder"/* 2>/dev/null | grep -v library.backup.json || true)"
    if [ -n "$files" ] && [ "$files" != "$seen" ]; then
      seen="$files"
      if grep -Fqs "launch probe $run " $(awk '{print $1}' <<<"$files"); then
        found=$(now_ms)
        n=$(grep -c '^copied' "$scratch/copier.out" || true)
        break
      fi
    fi
    sleep 0.005
  done
  exec 3>&-
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=""
  [ -n "${ONDREL_BENCH_DEBUG:-}" ] && sed 's/^copied \([0-9]*\) \([0-9]*\)/copy \1 at \2 ms after the request/' "$scratch/copier.out" >&2
  if [ -z "$found" ]; then
    echo "run $run: no copy captured within 20 s" >&2
  else
    sleep 2
    rss=$(awk '/^VmRSS:/ {print int($2 / 1024)}' "/proc/$app/status")
    echo "run $run: launch -> copy on disk $((found - start)) ms (after $n copies), resident ${rss} MB"
  fi
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  rm -rf "$home"
done
