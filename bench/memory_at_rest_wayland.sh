#!/usr/bin/env bash
# memory_at_rest.sh on a Wayland desktop: the same states and figures, with the
# program in a session of a headless compositor from Debian (Sway, or GNOME
# Shell with our extension), so its probe is that desktop's. Its windows go to
# the session's X server, as they go through XWayland on such a desktop.
#
# usage: bench/memory_at_rest_wayland.sh sway|gnome [memory_at_rest.sh's options]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  sway) export XDG_CURRENT_DESKTOP=sway HOURLOOM_BENCH_SESSION=tests/platform/linux/run_in_sway.sh ;;
  gnome) export XDG_CURRENT_DESKTOP=GNOME HOURLOOM_BENCH_SESSION=tests/platform/linux/run_in_gnome.sh ;;
  *) echo "usage: $0 sway|gnome [memory_at_rest.sh's options]" >&2; exit 2 ;;
esac
shift
export XDG_SESSION_TYPE=wayland
exec bench/memory_at_rest.sh "$@"
