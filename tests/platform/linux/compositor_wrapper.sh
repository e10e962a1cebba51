# Sourced by the wrappers that run a test command beside a headless compositor
# (run_in_gnome.sh, run_in_kwin.sh), which set before sourcing it:
#   here        the folder of these scripts
#   name        a short name, for the scratch folder
#   first_case  the one case that runs outside the long tier: the others skip
#               themselves, so no compositor is started for them
# Afterwards the wrapper runs inside a private session of run_in_session.sh,
# with a scratch folder in $scratch that is removed on exit, and the process
# whose id it puts into $server_pid is stopped on exit.

for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done
if [ "${HOURLOOM_TEST_LONG:-}" != 1 ]; then
  case "$*" in *--gtest_filter="$first_case"*) ;; *--gtest_filter=*) exec "$@" ;; esac
fi

if [ "${HOURLOOM_COMPOSITOR_SESSION:-}" != "$name" ]; then
  HOURLOOM_COMPOSITOR_SESSION=$name exec "$here/run_in_session.sh" "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hourloom-$name.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
