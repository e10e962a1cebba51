# Creates the tests' Wine prefix once and reuses it. Waits for a wineserver
# left from an earlier run to end, so that this run's programs share a fresh
# one with the current display (Wine makes windows only with a display), and
# keeps that server alive for a few seconds between the test programs: a cold
# start of Wine's services costs several seconds each time.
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
# The server and Wine's services outlive this step; they must not hold its
# output pipes, or CTest would wait for them.
execute_process(COMMAND ${WINESERVER} -p5 OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} TIMEOUT 60)
execute_process(COMMAND ${WINE} cmd.exe /c exit OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} TIMEOUT 60)
