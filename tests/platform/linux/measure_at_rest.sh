#!/usr/bin/env bash
# Measures the program at rest: resident memory of the host process and of the
# web view's processes, and the CPU time all of them use in 60 seconds, with
# the main window and the widget open on 30 days of demo data.
#
# usage: run_in_session.sh measure_at_rest.sh HOURLOOM HOURLOOM_CLI [SECONDS]
set -euo pipefail
program=$1
cli=$2
seconds=${3:-60}

data="$XDG_DATA_HOME/org.hourloom.Hourloom"
mkdir -p "$data"
"$cli" --data-dir "$data" seed --days 30 >/dev/null
"$cli" --data-dir "$data" invoke set_tracking_consent '{"consented":true}' >/dev/null
"$cli" --data-dir "$data" invoke set_widget_enabled '{"enabled":true}' >/dev/null

"$program" 2>/dev/null &
host=$!
trap 'kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true' EXIT

descendants() {
  local children
  children=$(ps -o pid= --ppid "$1" 2>/dev/null || true)
  for child in $children; do
    echo "$child"
    descendants "$child"
  done
}
cpu_ticks() {  # utime + stime of one process
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
rss_kib() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}
pss_kib() {
  awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

# Let both pages load and settle.
sleep 15
processes="$host $(descendants "$host")"
echo "process                          RSS KiB   PSS KiB"
for pid in $processes; do
  printf '%-30s %9s %9s\n' "$(cat /proc/$pid/comm 2>/dev/null)($pid)" "$(rss_kib "$pid")" "$(pss_kib "$pid")"
done

hz=$(getconf CLK_TCK)
declare -A before
for pid in $processes; do before[$pid]=$(cpu_ticks "$pid"); done
sleep "$seconds"
total=0
echo "CPU time in ${seconds} s at rest:"
for pid in $processes; do
  used=$(( $(cpu_ticks "$pid") - ${before[$pid]} ))
  total=$((total + used))
  printf '  %-30s %6d ms\n' "$(cat /proc/$pid/comm 2>/dev/null)($pid)" $((used * 1000 / hz))
done
printf '  %-30s %6d ms\n' "all" $((total * 1000 / hz))
