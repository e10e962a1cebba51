#!/usr/bin/env bash
# Runs the same work through the Linux hourloom-cli and through hourloom-cli.exe
# under Wine and requires byte-identical output: a simulate script across both
# 2026 clock changes in Berlin, a serve session, CSV and JSON exports, a data
# directory and an export path with non-ASCII names, and databases written by
# one platform read by the other; a Linux and a Windows computer sharing a sync
# folder. Then seeds from a fresh Wine prefix, which
# exercises the default data directory in the roaming application data folder.
#
# usage: windows_differential.sh LINUX_CLI WINDOWS_CLI WINE_PREFIX
set -euo pipefail
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
export WINEPREFIX=$(realpath "$3")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=Europe/Berlin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

same() {  # name file_a file_b
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1" >&2
    diff <(od -c "$2") <(od -c "$3") | head -20 >&2 || true
    failures=$((failures + 1))
  fi
}

win() { wine "$windows_cli" "$@"; }

# Ticks every 15 s; an application keeps its session until the next one starts.
ticks() {  # from_ms to_ms app_json
  local t
  for ((t = $1; t < $2; t += 15000)); do echo "{\"now\": $t, \"app\": $3}"; done
}

editor='{"path": "C:\\Programme\\Ärger\\Editor.EXE", "name": "Editor"}'
greek='{"path": "C:\\ΟΔΟΣ\\Χάρτης.exe", "name": "Χάρτης"}'
tool='{"path": "/opt/İstanbul/tool", "name": "Tool"}'
{
  echo '{"invoke": "set_tracking_consent", "args": {"consented": true}}'
  ticks 1774737000000 1774744800000 "$editor"      # across local midnight into the 23-hour day
  ticks 1774744800000 1774746600000 "$greek"       # across 02:00 CET -> 03:00 CEST
  ticks 1774746600000 1774747800000 "$tool"
  echo '{"now": 1774747800000, "app": null}'
  ticks 1792884600000 1792887600000 "$greek"       # into the 25-hour day
  ticks 1792887600000 1792890300000 "$editor"      # 02:xx CEST
  ticks 1792890300000 1792892400000 "$tool"        # 02:xx again, CET
  echo '{"now": 1792892400000, "app": {"protected": true}}'
  echo '{"invoke": "day_summary", "args": {"from": 1774738800000, "to": 1774821600000}}'
  echo '{"invoke": "day_summary", "args": {"from": 1792879200000, "to": 1792969200000}}'
  echo '{"invoke": "range_summary", "args": {"bounds": [1774738800000, 1774821600000, 1792879200000, 1792969200000]}}'
  echo '{"invoke": "list_apps"}'
  echo '{"quit": true, "now": 1792892460000}'
} >"$work/script.jsonl"

# Simulate: events, replies and the rows they leave behind.
mkdir -p "$work/linux" "$work/windows" "$work/Daten Ärger 日本"
"$linux_cli" --data-dir "$work/linux" simulate "$work/script.jsonl" >"$work/simulate.linux"
win --data-dir "$work/windows" simulate "$work/script.jsonl" >"$work/simulate.windows"
same "simulate" "$work/simulate.linux" "$work/simulate.windows"
win --data-dir "$work/Daten Ärger 日本" simulate "$work/script.jsonl" >"$work/simulate.unicode"
same "simulate into a non-ASCII data directory" "$work/simulate.linux" "$work/simulate.unicode"
[ -f "$work/Daten Ärger 日本/hourloom.db" ] || { echo "MISSING: database in the non-ASCII directory" >&2; failures=$((failures + 1)); }

# Exports from each platform's own database, and from the other platform's.
for format in csv json; do
  args=(export --format "$format" --from 2026-03-28 --to 2026-10-26)
  "$linux_cli" --data-dir "$work/linux" "${args[@]}" >"$work/export.$format.linux"
  win --data-dir "$work/windows" "${args[@]}" >"$work/export.$format.windows"
  same "export $format" "$work/export.$format.linux" "$work/export.$format.windows"
  "$linux_cli" --data-dir "$work/windows" "${args[@]}" >"$work/export.$format.cross-linux"
  same "export $format, Linux reading the Windows database" "$work/export.$format.linux" "$work/export.$format.cross-linux"
  win --data-dir "$work/linux" "${args[@]}" >"$work/export.$format.cross-windows"
  same "export $format, Windows reading the Linux database" "$work/export.$format.linux" "$work/export.$format.cross-windows"
  win --data-dir "$work/Daten Ärger 日本" "${args[@]}" --output "$work/Übersicht 日本.$format"
  same "export $format to a non-ASCII file name" "$work/export.$format.linux" "$work/Übersicht 日本.$format"
done
grep -q $'\r$' "$work/export.csv.windows" || { echo "CSV lost its CRLF line ends" >&2; failures=$((failures + 1)); }

# Serve: replies to a session of requests (the tracker thread's events depend
# on wall-clock timing, so only the replies are compared).
cat >"$work/serve.jsonl" <<'LINES'
{"id": 1, "cmd": "app_info"}
{"id": "two", "cmd": "day_summary", "args": {"from": 1774738800000, "to": 1774821600000}}
{"id": 3, "cmd": "set_theme", "args": {"theme": "Dark"}}
{"id": 4, "cmd": "get_settings"}
{"id": 5, "cmd": "no_such_command"}
{"id": 6, "cmd": "list_apps"}
LINES
# Both start from a copy of the same database at the same path, which get_settings reports.
cp -r "$work/linux" "$work/serve"
"$linux_cli" --data-dir "$work/serve" serve <"$work/serve.jsonl" | grep '^{"id"' >"$work/serve.linux"
rm -r "$work/serve"
cp -r "$work/linux" "$work/serve"
win --data-dir "$work/serve" serve <"$work/serve.jsonl" | grep '^{"id"' >"$work/serve.windows"
same "serve" "$work/serve.linux" "$work/serve.windows"

# A Linux computer and a Windows computer sharing one sync folder: each one's
# hour shows in the other's "All computers" day, under the other's name.
mkdir -p "$work/shared" "$work/sync-linux" "$work/sync-windows"
nine=1781334000000  # 2026-06-13 09:00 in Berlin
hour_of() {  # start_ms app_json
  echo '{"invoke": "set_tracking_consent", "args": {"consented": true}}'
  ticks "$1" $(($1 + 3600000)) "$2"
  echo "{\"quit\": true, \"now\": $(($1 + 3600000))}"
}
hour_of $nine "$editor" >"$work/sync-linux.jsonl"
hour_of $((nine + 3600000)) "$greek" >"$work/sync-windows.jsonl"
"$linux_cli" --data-dir "$work/sync-linux" simulate "$work/sync-linux.jsonl" >/dev/null
win --data-dir "$work/sync-windows" simulate "$work/sync-windows.jsonl" >/dev/null
"$linux_cli" --data-dir "$work/sync-linux" sync --folder "$work/shared" --name "Linux box" >/dev/null
win --data-dir "$work/sync-windows" sync --folder "$(winepath -w "$work/shared")" --name "Windows box" >"$work/sync.windows"
"$linux_cli" --data-dir "$work/sync-linux" sync >"$work/sync.linux"
grep -q '"computers":\[{[^]]*"name":"Linux box","platform":"linux"' "$work/sync.windows" ||
  { echo "hourloom-cli.exe did not read the Linux computer's file: $(cat "$work/sync.windows")" >&2; failures=$((failures + 1)); }
grep -q '"computers":\[{[^]]*"name":"Windows box","platform":"windows"' "$work/sync.linux" ||
  { echo "hourloom-cli did not read the Windows computer's file: $(cat "$work/sync.linux")" >&2; failures=$((failures + 1)); }
day='{"from": 1781301600000, "to": 1781388000000, "devices": "all"}'
"$linux_cli" --data-dir "$work/sync-linux" invoke day_summary "$day" >"$work/all.linux"
win --data-dir "$work/sync-windows" invoke day_summary "$day" >"$work/all.windows"
for side in linux windows; do
  grep -q '"totalSeconds":7200' "$work/all.$side" &&
    grep -q '"computer":"Linux box".*"computer":"Windows box"' "$work/all.$side" ||
    { echo "the $side computer's \"All computers\" day lacks an hour: $(cat "$work/all.$side")" >&2; failures=$((failures + 1)); }
done
echo "checked: a Linux and a Windows computer read each other's sync files"

# A fresh prefix: seed into the default data directory, summarise, and read
# the same database from Linux.
export WINEPREFIX=$work/fresh-prefix
wineboot -i >/dev/null 2>&1
win seed --days 3 --seed 7
user_dir=$(find "$WINEPREFIX/drive_c/users" -maxdepth 1 -mindepth 1 -type d ! -name Public | head -1)
data_dir="$user_dir/AppData/Roaming/org.hourloom.Hourloom"
[ -f "$data_dir/hourloom.db" ] || { echo "MISSING: seeded database in $data_dir" >&2; failures=$((failures + 1)); }
now=$(($(date +%s) * 1000))
summary_args="{\"from\": $((now - 86400000)), \"to\": $now}"
win invoke day_summary "$summary_args" >"$work/seeded.windows"
"$linux_cli" --data-dir "$data_dir" invoke day_summary "$summary_args" >"$work/seeded.linux"
same "day_summary of a database seeded in a fresh prefix" "$work/seeded.linux" "$work/seeded.windows"
grep -q '"apps":\[{' "$work/seeded.windows" || { echo "seeded day_summary has no applications" >&2; failures=$((failures + 1)); }
wineserver -k || true

if ((failures)); then
  echo "windows_differential: $failures check(s) failed" >&2
  exit 1
fi
