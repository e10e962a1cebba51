#!/usr/bin/env bash
# What Hourloom costs while it sits in the tray all day: processes, memory and
# CPU of the real program and every process it started, in four states, once
# shortly after start and once after a long idle stretch (growth).
#
# Each state runs the real `hourloom` in a session of its own (a private Xvfb,
# D-Bus session bus with a tray host, and a temporary home holding 30 days of
# demo data with consent given), so nothing is shared between states but the
# machine.
#
# usage: bench/memory_at_rest.sh [--idle SECONDS] [--settle SECONDS] [--cpu SECONDS]
#                                [--closed SECONDS] [--parallel] [--state NAME]...
#                                [--program BUILD_DIR] [BUILD_DIR]
#
#   --idle      the long idle stretch between the two measurements (600)
#   --settle    time given to the program after start before measuring (20)
#   --cpu       the window over which the first CPU figure is taken (60)
#   --closed    how long the main window stays closed before the first
#               measurement of "opened, closed" (90: past the delay after which
#               a hidden window lets its web view go)
#   --parallel  run the states at the same time (faster; PSS then also splits
#               the libraries between the states' processes, RSS and private do not)
#   --state     only this state (tray, widget, main, closed); repeatable
#   --program   the build tree whose hourloom and hourloom-cli to measure, for
#               comparing two builds (BUILD_DIR)
#   BUILD_DIR   the build tree holding the programs and the test helpers that
#               stand in for the tray host and the window manager's close (build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

idle=600 settle=20 cpu_window=60 closed_wait=90 parallel=0 build=build/default inside=0 program_build=
states=()
while [ $# -gt 0 ]; do
  case "$1" in
    --idle) idle=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --cpu) cpu_window=$2; shift 2 ;;
    --closed) closed_wait=$2; shift 2 ;;
    --parallel) parallel=1; shift ;;
    --state) states+=("$2"); shift 2 ;;
    --program) program_build=$2; shift 2 ;;
    --measure) inside=1; shift; break ;;  # one state, inside its own session (below)
    -*) echo "usage: $0 [--idle S] [--settle S] [--cpu S] [--closed S] [--parallel] [--state NAME]... [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done

# ---------------------------------------------------------------------------
# Inside one state's session: start the program, measure, print result lines.
measure_state() {
  local state=$1 program=$2 cli=$3 services=$4 x_client=$5
  local data="$XDG_DATA_HOME/org.hourloom.Hourloom"
  mkdir -p "$data"
  "$cli" --data-dir "$data" seed --days 30 >/dev/null
  "$cli" --data-dir "$data" invoke set_tracking_consent '{"consented":true}' >/dev/null
  local widget=false
  [ "$state" = widget ] && widget=true
  "$cli" --data-dir "$data" invoke set_widget_enabled "{\"enabled\":$widget}" >/dev/null

  coproc SERVICES { exec "$services"; }
  local ready=
  read -r ready <&"${SERVICES[0]}" || true
  [ "$ready" = ready ] || { echo "bench: the tray host did not start" >&2; return 1; }

  local args=(--minimized)
  case "$state" in main | closed) args=() ;; esac
  "$program" "${args[@]}" 2>"$HOME/hourloom.log" &
  local host=$!

  if [ "$state" = closed ]; then
    local window
    window=$(wait_for_window "Hourloom" "$host")
    sleep "$settle"
    "$x_client" --close "$window"
    sleep "$closed_wait"
  else
    sleep "$settle"
  fi
  kill -0 "$host" || { echo "bench: hourloom ended" >&2; cat "$HOME/hourloom.log" >&2; return 1; }

  local first second
  first=$(snapshot "$host")
  local cpu_first
  cpu_first=$(cpu_percent "$host" "$cpu_window")
  sleep $((idle > cpu_window ? idle - cpu_window : 0))
  local ticks_before
  ticks_before=$(tree_ticks "$host")
  local cpu_span=$((idle < cpu_window ? idle : cpu_window))
  sleep "$cpu_span"
  local cpu_second
  cpu_second=$(( ($(tree_ticks "$host") - ticks_before) ))
  cpu_second=$(awk -v t="$cpu_second" -v hz="$(getconf CLK_TCK)" -v s="$cpu_span" 'BEGIN { printf "%.2f", (s > 0 ? 100 * t / hz / s : 0) }')
  second=$(snapshot "$host")
  echo "result $state start $first $cpu_first"
  echo "result $state idle $second $cpu_second"

  kill -TERM "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  kill "$SERVICES_PID" 2>/dev/null || true
}

wait_for_window() {
  local title=$1 host=$2
  for _ in $(seq 300); do
    local id
    id=$(xwininfo -root -children 2>/dev/null | grep -F "\"$title\": (" | awk '{ print $1; exit }')
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
      echo "$id"
      return 0
    fi
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  echo "bench: the window \"$title\" did not appear" >&2
  return 1
}

tree() {  # the process and all its descendants
  echo "$1"
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null || true); do tree "$child"; done
}

# utime + stime of each process of the tree, and of its children already
# reaped (so a web process that ended during the window still counts).
tree_ticks() {
  local total=0 pid
  for pid in $(tree "$1"); do
    total=$((total + $(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

cpu_percent() {  # CPU of the tree over SECONDS, in percent of one core
  local before after
  before=$(tree_ticks "$1")
  sleep "$2"
  after=$(tree_ticks "$1")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN { printf "%.2f", (s > 0 ? 100 * t / hz / s : 0) }'
}

# Processes, then RSS, PSS and anonymous memory summed over the tree, in KiB,
# then each process's name and anonymous memory (name=KiB,...).
snapshot() {
  local count=0 rss=0 pss=0 anon=0 pid each=()
  for pid in $(tree "$1"); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    count=$((count + 1))
    read -r r p a < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Anonymous:/ { a = $2 } END { print r + 0, p + 0, a + 0 }' "/proc/$pid/smaps_rollup")
    rss=$((rss + r)) pss=$((pss + p)) anon=$((anon + a))
    each+=("$(cat "/proc/$pid/comm" 2>/dev/null)=$a")
  done
  local IFS=,
  echo "$count $rss $pss $anon ${each[*]}"
}

if [ "$inside" = 1 ]; then
  measure_state "$@"
  exit
fi

# ---------------------------------------------------------------------------
# Outside: one session per state, then the table.
program=${program_build:-$build}/src/platform/linux/hourloom
cli=${program_build:-$build}/src/tools/hourloom-cli
services=$build/tests/platform/linux/hourloom_test_session_services
x_client=$build/tests/platform/linux/hourloom_test_x_client
for file in "$program" "$cli" "$services" "$x_client"; do
  [ -x "$file" ] || { echo "bench: $file is missing: build the default preset first" >&2; exit 1; }
done
[ ${#states[@]} -gt 0 ] || states=(tray widget main closed)

results=$(mktemp -d "${TMPDIR:-/tmp}/hourloom-bench.XXXXXX")
trap 'rm -rf "$results"' EXIT
# The session wrapper: a private X server by default; memory_at_rest_wayland.sh
# names a headless Wayland compositor's instead.
session_wrapper=${HOURLOOM_BENCH_SESSION:-tests/platform/linux/run_in_session.sh}
run_one() {
  "$session_wrapper" bash "$0" --idle "$idle" --settle "$settle" --cpu "$cpu_window" \
    --closed "$closed_wait" --measure "$1" "$(realpath "$program")" "$(realpath "$cli")" "$(realpath "$services")" \
    "$(realpath "$x_client")" >"$results/$1" 2>"$results/$1.err" || { echo "bench: state $1 failed:" >&2; cat "$results/$1.err" >&2; }
}

echo "Measuring ${states[*]}: ${settle} s after start, then after ${idle} s idle (CPU over ${cpu_window} s windows)" >&2
if [ "$parallel" = 1 ]; then
  for state in "${states[@]}"; do run_one "$state" & done
  wait
else
  for state in "${states[@]}"; do run_one "$state"; done
fi

label() {
  case "$1" in
    tray) echo "tray only" ;;
    widget) echo "tray + widget" ;;
    main) echo "main window open" ;;
    closed) echo "main window opened, closed" ;;
  esac
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }
# name=KiB,... as "name N, name N" in MB
per_process() { tr ',' '\n' <<<"$1" | awk -F= '{ printf "%s%s %.0f", (NR > 1 ? ", " : ""), $1, $2 / 1024 }'; }

echo
echo "| state | when | processes | RSS | PSS | private (anonymous) | CPU (% of a core) |"
echo "|---|---|---|---|---|---|---|"
for state in "${states[@]}"; do
  grep '^result ' "$results/$state" | while read -r _ name when count rss pss anon each cpu; do
    [ "$when" = start ] && when="after start" || when="after ${idle} s idle"
    echo "| $(label "$name") | $when | $count | $(mib "$rss") | $(mib "$pss") | $(mib "$anon") ($(per_process "$each")) | $cpu |"
  done
done
echo
for state in "${states[@]}"; do
  awk -v name="$(label "$state")" '$1 == "result" && $3 == "start" { r = $5; a = $7 }
    $1 == "result" && $3 == "idle" { printf "growth, %s: RSS %+.1f MB, private %+.1f MB\n", name, ($5 - r) / 1024, ($7 - a) / 1024 }' "$results/$state"
done
