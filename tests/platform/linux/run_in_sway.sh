#!/bin/sh
# Runs a test command beside a headless Sway, in the private session of
# run_in_session.sh, and stops Sway afterwards by its process id.
# Sway refuses to run as root, so it runs as the unprivileged user "nobody"
# in a runtime folder of its own; the test reaches it through the absolute
# WAYLAND_DISPLAY and SWAYSOCK paths.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done

runtime=$(mktemp -d "${TMPDIR:-/tmp}/hourloom-sway.XXXXXX")
sway_pid=
cleanup() {
  if [ -n "$sway_pid" ]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

user=nobody
[ "$(id -u)" -eq 0 ] || user=$(id -un)
printf 'output HEADLESS-1 resolution 1280x800\n' >"$runtime/config"
chmod 755 "$runtime" && chmod 644 "$runtime/config"
mkdir "$runtime/run"
[ "$(id -u)" -ne 0 ] || chown "$user" "$runtime/run"
chmod 700 "$runtime/run"

switch_user=
[ "$(id -u)" -ne 0 ] || switch_user="setpriv --reuid=$user --regid=$(id -g "$user") --clear-groups --"
# shellcheck disable=SC2086 # the prefix is several words on purpose
$switch_user env -i PATH=/usr/bin:/bin HOME="$runtime/run" XDG_RUNTIME_DIR="$runtime/run" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
  sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
sway_pid=$!

tries=0
until [ -S "$runtime/run/wayland-1" ] && ls "$runtime"/run/sway-ipc.*.sock >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "run_in_sway: Sway did not start" >&2
    cat "$runtime/sway.log" >&2
    exit 1
  fi
  sleep 0.05
done

export WAYLAND_DISPLAY="$runtime/run/wayland-1"
SWAYSOCK=$(ls "$runtime"/run/sway-ipc.*.sock)
export SWAYSOCK
status=0
"$here/run_in_session.sh" "$@" || status=$?
exit "$status"
