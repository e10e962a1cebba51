#!/usr/bin/env bash
# Two computers, each an hourloom-cli with its own data folder beside its own
# Syncthing; the two Syncthings share one folder over the loopback address.
# One computer's simulated day must show in the other's "All computers" day
# within a bounded wait.
#   syncthing_test.sh HOURLOOM_CLI
set -euo pipefail
cli=$1
command -v syncthing >/dev/null || { echo "syncthing is not installed (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Makes an instance's home and prints its device id.
make_home() {
  syncthing generate --home="$work/$1/home" --no-default-folder --skip-port-probing 2>&1 |
    sed -n 's/.*Device ID: *//p'
}

# Writes an instance's whole configuration: loopback only, no discovery,
# relays, NAT, usage reports or upgrades; the peer at a fixed address.
write_config() {
  local name=$1 self=$2 peer=$3 port=$4 peer_port=$5 gui=$6
  cat >"$work/$name/home/config.xml" <<XML
<configuration version="36">
    <folder id="hourloom" label="hourloom" path="$work/$name/folder" type="sendreceive" rescanIntervalS="3600" fsWatcherEnabled="true" fsWatcherDelayS="1">
        <device id="$self"></device>
        <device id="$peer"></device>
    </folder>
    <device id="$self" name="$name"><address>dynamic</address></device>
    <device id="$peer" name="peer"><address>tcp://127.0.0.1:$peer_port</address></device>
    <gui enabled="true" tls="false"><address>127.0.0.1:$gui</address><apikey>hourloom-test-$name</apikey></gui>
    <options>
        <listenAddress>tcp://127.0.0.1:$port</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <startBrowser>false</startBrowser>
        <crashReportingEnabled>false</crashReportingEnabled>
    </options>
</configuration>
XML
}

for name in a b; do mkdir -p "$work/$name/folder/.stfolder" "$work/$name/data"; done
id_a=$(make_home a)
id_b=$(make_home b)
port_a=$(free_port); port_b=$(free_port); gui_a=$(free_port); gui_b=$(free_port)
write_config a "$id_a" "$id_b" "$port_a" "$port_b" "$gui_a"
write_config b "$id_b" "$id_a" "$port_b" "$port_a" "$gui_b"
for name in a b; do
  STNOUPGRADE=1 syncthing serve --home="$work/$name/home" --no-browser --no-restart --no-upgrade \
    >"$work/$name/syncthing.log" 2>&1 &
  pids+=("$!")
done

# Computer a works an hour from `$1` (ms) with the editor in front, then syncs.
work_an_hour() {
  {
    echo '{"invoke": "set_tracking_consent", "args": {"consented": true}}'
    for ((at = $1; at <= $1 + 3600000; at += 15000)); do
      echo "{\"now\": $at, \"app\": {\"path\": \"/usr/bin/editor\", \"name\": \"Editor\"}}"
    done
    echo "{\"quit\": true, \"now\": $(($1 + 3600000))}"
  } | "$cli" --data-dir "$work/a/data" simulate >/dev/null
  "$cli" --data-dir "$work/a/data" sync --folder "$work/a/folder" --name "Computer A" >/dev/null
}

# Waits until computer b counts `$1` seconds of computer a's on the day.
day='{"from": 1781301600000, "to": 1781388000000, "devices": "all"}'
b_sees() {
  local started=$SECONDS
  while ((SECONDS - started < 45)); do
    # Asks a's Syncthing to look now rather than wait for its watcher.
    curl -s -o /dev/null -X POST -H "X-API-Key: hourloom-test-a" \
      "http://127.0.0.1:$gui_a/rest/db/scan?folder=hourloom" || true
    "$cli" --data-dir "$work/b/data" sync >/dev/null || true
    if "$cli" --data-dir "$work/b/data" invoke day_summary "$day" | grep -q "\"totalSeconds\":$1,"; then
      "$cli" --data-dir "$work/b/data" invoke day_summary "$day" | grep -q '"computer":"Computer A"'
      echo "computer b sees $1 s of computer a's after $((SECONDS - started)) s"
      return 0
    fi
    sleep 1
  done
  echo "computer a's $1 s did not reach computer b within 45 s" >&2
  tail -n 20 "$work/a/syncthing.log" "$work/b/syncthing.log" >&2
  return 1
}

"$cli" --data-dir "$work/b/data" sync --folder "$work/b/folder" --name "Computer B" >/dev/null
# An hour on 2026-06-13 (09:00 to 10:00 in Berlin): its head and its month file arrive.
work_an_hour 1781334000000
b_sees 3600
# A second hour (11:00 to 12:00): a new head and the month file written again,
# in whatever order the engine brings them.
work_an_hour 1781341200000
b_sees 7200
