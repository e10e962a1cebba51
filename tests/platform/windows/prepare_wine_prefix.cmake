# Creates the tests' Wine prefix once and reuses it. Waits for a wineserver
# left from an earlier run to end, so that the next test starts a fresh one
# with the current display (windows can only be made with a display).
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
if(NOT EXISTS ${PREFIX}/system.reg)
  execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  if(NOT booted EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed: ${booted}")
  endif()
endif()
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 60)
