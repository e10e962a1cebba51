# The portable zip holds exactly the programs (and the web engine's loader
# and licence when the build ships them), in one folder.
#   cmake -DZIP=FILE -DEXPECTED="Hourloom/|Hourloom/hourloom.exe|..." -P check_zip.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}: ${listed}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" entries "${listing}")
string(REPLACE "|" ";" expected "${EXPECTED}")
list(SORT entries)
list(SORT expected)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds\n  ${entries}\ninstead of\n  ${expected}")
endif()
