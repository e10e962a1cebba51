#!/bin/sh
# Runs a test command on a private X server (Xvfb, on a free display) and a
# private D-Bus session, with a temporary home, and stops both afterwards.
# Listing a GoogleTest program's cases needs none of that.
set -eu

for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hourloom-session.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
tries=0
until [ -s "$scratch/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "run_in_session: Xvfb did not start" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done

mkdir -p "$scratch/home"
export DISPLAY=":$(cat "$scratch/display")"
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS XAUTHORITY

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
