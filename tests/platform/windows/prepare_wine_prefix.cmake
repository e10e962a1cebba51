# Creates the tests' Wine prefix once and reuses it. Stops a wineserver left
# from an earlier run, so that this run's programs share a fresh one with the
# current display and time zone (Wine makes windows only with a display), and
# keeps that server alive for a few seconds between the test programs: a cold
# start of Wine's services costs several seconds each time.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
# The zone every test program of the run shares; see cmake/wine_tests.cmake.
set(ENV{TZ} Europe/Berlin)
if(NOT EXISTS ${PREFIX}/system.reg)
  execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  if(NOT booted EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed: ${booted}")
  endif()
endif()
# A server of an earlier run keeps the time zone it started with, so it is
# stopped rather than joined.
execute_process(COMMAND ${WINESERVER} -k TIMEOUT 60)
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 60)
# The server and Wine's services outlive this step; they must not hold its
# output pipes, or CTest would wait for them.
execute_process(COMMAND ${WINESERVER} -p5 OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} TIMEOUT 60)
execute_process(COMMAND ${WINE} cmd.exe /c exit OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} TIMEOUT 60)
