#!/bin/sh
# Runs a test command beside a headless KWin (kwin_wayland --virtual), in the
# private session of run_in_session.sh: KWin joins that session's bus, where
# the test finds it, and is stopped by its process id afterwards.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
name=kwin first_case=KWinProbeTest.KeepsEveryProbesRules
. "$here/compositor_wrapper.sh"

# The packaged binary carries a file capability that a container may not
# grant; a plain copy runs without it.
cp /usr/bin/kwin_wayland "$scratch/kwin_wayland"
socket="hourloom-kwin-$$"
"$scratch/kwin_wayland" --virtual --socket "$socket" --no-lockscreen --no-global-shortcuts --no-kactivities \
  >"$scratch/kwin.log" 2>&1 &
server_pid=$!

tries=0
until [ -S "$XDG_RUNTIME_DIR/$socket" ] &&
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.KWin 2>/dev/null | grep -q true; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run_in_kwin: KWin did not start" >&2
    cat "$scratch/kwin.log" >&2
    exit 1
  fi
  sleep 0.05
done

export WAYLAND_DISPLAY="$socket"
status=0
"$@" || status=$?
exit "$status"
