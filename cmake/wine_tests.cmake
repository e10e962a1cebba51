# Windows test programs run as `wine TEST.exe` from CTest, in a Wine prefix
# inside the build directory, so they never touch the user's own ~/.wine.
# Every one of them runs under Europe/Berlin: Wine takes its time zone from TZ
# when its wineserver starts, and the statistics tests need a zone with
# daylight-saving changes.
find_program(WINE_PROGRAM wine)
find_program(WINEBOOT_PROGRAM wineboot)
find_program(WINESERVER_PROGRAM wineserver)
set(HOURLOOM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# Mono and Gecko are not needed and would only slow down the prefix's creation.
set(HOURLOOM_WINE_ENVIRONMENT
  "WINEPREFIX=${HOURLOOM_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;TZ=Europe/Berlin")

if(WINE_PROGRAM)
  add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND}
    -DWINE=${WINE_PROGRAM} -DWINEBOOT=${WINEBOOT_PROGRAM} -DWINESERVER=${WINESERVER_PROGRAM}
    -DPREFIX=${HOURLOOM_WINE_PREFIX} -DLOG=${CMAKE_BINARY_DIR}/wine-prefix.log
    -P ${PROJECT_SOURCE_DIR}/tests/platform/windows/prepare_wine_prefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS windows)
else()
  message(STATUS "wine not found: the Windows tests are built but not registered")
endif()

# One CTest entry per test program: each Wine start costs a noticeable
# fraction of a second, too much to pay once per test case.
function(hourloom_add_wine_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "LABEL" "")
  if(NOT WINE_PROGRAM)
    return()
  endif()
  add_test(NAME ${target} COMMAND ${WINE_PROGRAM} $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "${HOURLOOM_WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine_prefix
    LABELS "windows;${arg_LABEL}" TIMEOUT 600 RUN_SERIAL ${arg_RUN_SERIAL})
endfunction()
