#!/usr/bin/env bash
# Resident memory of the real `ondrel` program with its library window open, on a private X
# server (Xvfb, openbox, a session bus): once with an empty library and once with a library of
# N clips, and what the library adds (in all and per clip) next to the size of its library.json,
# after the load and again after copies made in another application.
#
#   bench/resident-memory.sh [build] [clips] [runs] [texts|mixed] [copies]
#
# The library is ordinary copied texts by default ("mixed": the benchmarks' mixed library). Each
# run starts the program, waits until it reports its window shown with the library loaded
# (ONDREL_REPORT_READY), lets it settle until its resident size stops moving, and reads
# /proc/<pid>/smaps_rollup (Rss, and Anonymous: the heap, without the mapped libraries). Then a
# window of the test helper copies `copies` new texts (50 by default), each once the one before
# is in the change journal, and the figures are read again once settled.
# ONDREL_MEMORY_ENV="NAME=value ..." is passed to the program (e.g. MALLOC_ARENA_MAX=2).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
clips="${2:-50000}"
runs="${3:-3}"
kind="${4:-texts}"
copies="${5:-50}"

if [ -z "${ONDREL_BENCH_SESSION:-}" ]; then
  export ONDREL_BENCH_SESSION=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- "$0" "$build" "$clips" "$runs" "$kind" "$copies"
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

"$build/bench/bench_startup" --home "$scratch/empty" 0 "$kind"
"$build/bench/bench_startup" --home "$scratch/full" "$clips" "$kind"
size=$(stat -c %s "$scratch/full/data/Ondrel/library.json")

field() { awk -v k="$1:" '$1 == k {print $2}' "$2"; }

# Waits until the resident size of process $1 moved by less than 256 kB over half a second (or
# 20 s passed) and prints "<Rss kB> <Anonymous kB>".
settled() {
  local app="$1" rss last=0
  for _ in $(seq 1 40); do
    sleep 0.5
    rss=$(field Rss "/proc/$app/smaps_rollup")
    [ $(( rss - last )) -lt 256 ] && [ $(( last - rss )) -lt 256 ] && break
    last=$rss
  done
  echo "$(field Rss "/proc/$app/smaps_rollup") $(field Anonymous "/proc/$app/smaps_rollup")"
}

# Copies $2 new texts in the helper window, each once the one before is in the journal of the
# library folder $1.
copy_texts() {
  local folder="$1" count="$2" i
  rm -f "$scratch/copier.in"
  mkfifo "$scratch/copier.in"
  "$build/tests/ondrel_x11_helper" window bench-copier BenchCopier "Bench copier" \
    <"$scratch/copier.in" >/dev/null 2>&1 &
  helper_pid=$!
  exec 4>"$scratch/copier.in"
  for i in $(seq 1 "$count"); do
    printf 'copy\ttext/plain\tmeasured copy %s of the memory run\n' "$i" >&4
    for _ in $(seq 1 400); do
      grep -Fqs "measured copy $i of" "$folder/library.journal" "$folder/library.json" && break
      sleep 0.025
    done
  done
  exec 4>&-
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=""
}

# Prints "<Rss kB> <Anonymous kB> <Rss kB> <Anonymous kB>" of the program settled on the home
# folder $1, after the load and after the copies.
measure() {
  local template="$1" home="$scratch/run" fifo="$scratch/ready" app line loaded
  rm -rf "$home" "$fifo"
  cp -a "$template" "$home"
  mkdir -p "$home/home" "$home/config"
  mkfifo "$fifo"
  # shellcheck disable=SC2086
  env HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=xcb \
    ONDREL_REPORT_READY=3 ${ONDREL_MEMORY_ENV:-} "$build/src/app/ondrel" >/dev/null 2>&1 3>"$fifo" &
  app=$!
  if ! read -r -t 120 line <"$fifo"; then
    echo "the program did not report ready" >&2
    kill -TERM "$app" 2>/dev/null || true
    return 1
  fi
  loaded="$(settled "$app")"
  copy_texts "$home/data/Ondrel" "$copies"
  echo "$loaded $(settled "$app")"
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

echo "library: $clips clips ($kind), library.json $((size / 1000)) kB"
report() {
  local when="$1" empty_rss="$2" empty_anon="$3" full_rss="$4" full_anon="$5" added
  added=$(( (full_rss - empty_rss) * 1024 ))
  echo "run $run, $when: resident empty $((empty_rss / 1024)) MB, with the library $((full_rss / 1024)) MB;" \
    "added $((added / 1000000)) MB ($(( (full_anon - empty_anon) / 1024 )) MB anonymous)," \
    "$((added / clips)) bytes per clip, $(awk -v a="$added" -v s="$size" 'BEGIN {printf "%.2f", a / s}') x library.json"
}

for run in $(seq 1 "$runs"); do
  read -r empty_rss empty_anon empty_rss_copied empty_anon_copied <<<"$(measure "$scratch/empty")"
  read -r full_rss full_anon full_rss_copied full_anon_copied <<<"$(measure "$scratch/full")"
  report "loaded" "$empty_rss" "$empty_anon" "$full_rss" "$full_anon"
  report "after $copies copies" "$empty_rss_copied" "$empty_anon_copied" "$full_rss_copied" "$full_anon_copied"
done
