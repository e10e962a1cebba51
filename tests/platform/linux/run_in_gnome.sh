#!/bin/sh
# Runs a test command beside a headless GNOME Shell (Wayland, one virtual
# monitor), in the private session of run_in_session.sh, with both forms of our
# extension (from the build tree's folder in HOURLOOM_GNOME_EXTENSIONS)
# installed in that session's data folder and turned on, as the package leaves
# them: GNOME Shell runs the one that declares its version. GNOME Shell joins
# the session's bus, where the test finds it, and is stopped by its process id
# afterwards.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
name=gnome first_case=GnomeProbeTest.KeepsEveryProbesRules
. "$here/compositor_wrapper.sh"

forms=${HOURLOOM_GNOME_EXTENSIONS:?names the folder of both forms of our GNOME Shell extension}
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
cp -R "$forms"/. "$XDG_DATA_HOME/gnome-shell/extensions/"
uuids=$(cd "$forms" && for uuid in *; do printf "'%s'," "$uuid"; done)
gsettings set org.gnome.shell enabled-extensions "[${uuids%,}]"

name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
wait_for() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$server_pid" 2>/dev/null; then
      echo "run_in_gnome: GNOME Shell did not start ($*)" >&2
      cat "$scratch/shell.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
overview_is() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Get \
    org.gnome.Shell OverviewActive 2>/dev/null | grep -q "$1"
}

# Without logind GNOME Shell ends at start; the session bus stands in for the
# system bus, where nothing answers in its place. Resetting the idle time over
# the bus is a debugging switch of Mutter's, which the idle test uses.
socket="hourloom-gnome-$$"
env -u DISPLAY DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" MUTTER_DEBUG_RESET_IDLETIME=1 \
  gnome-shell --wayland --headless --no-x11 --virtual-monitor 1280x800 --wayland-display "$socket" \
  >"$scratch/shell.log" 2>&1 &
server_pid=$!
wait_for name_owned org.gnome.Shell
wait_for name_owned "$(sed -n "s/^export const BUS_NAME = '\(.*\)';$/\1/p" "$forms/"*/reporter.js)"
# GNOME Shell opens the overview, where no window has the focus, once its
# start-up is done; it is closed as a user would, by asking for it.
wait_for overview_is true
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Set \
  org.gnome.Shell OverviewActive '<false>' >/dev/null
wait_for overview_is false

export WAYLAND_DISPLAY="$socket"
export HOURLOOM_GNOME_SHELL_PID="$server_pid"
status=0
"$@" || status=$?
exit "$status"
