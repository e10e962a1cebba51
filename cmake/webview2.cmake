# Microsoft's WebView2 SDK, as scripts/fetch-webview2 leaves it under
# build/webview2 once its SHA-512 matched. Only its header and its loader DLL
# are used: the loader is loaded at run time (its static library is built for
# MSVC only), and the header is read as a system header so that its MSVC
# pragmas and style do not fail a -Werror build.
set(HOURLOOM_WEBVIEW2_ROOT ${PROJECT_SOURCE_DIR}/build/webview2 CACHE PATH
  "Where scripts/fetch-webview2 puts the checked WebView2 package")
set(hourloom_webview2_stamp ${HOURLOOM_WEBVIEW2_ROOT}/checked)
set(hourloom_webview2_package "")
if(EXISTS ${hourloom_webview2_stamp})
  # A new fetch (another version) configures again, so the copied loader follows it.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hourloom_webview2_stamp})
  file(STRINGS ${hourloom_webview2_stamp} hourloom_webview2_checked LIMIT_COUNT 1)
  string(REGEX MATCH "^[0-9.]+" hourloom_webview2_version "${hourloom_webview2_checked}")
  set(hourloom_webview2_package ${HOURLOOM_WEBVIEW2_ROOT}/microsoft.web.webview2/${hourloom_webview2_version})
endif()
set(hourloom_webview2_found OFF)
if(hourloom_webview2_package AND EXISTS ${hourloom_webview2_package}/build/native/include/WebView2.h)
  set(hourloom_webview2_found ON)
endif()

option(HOURLOOM_WEBVIEW2 "Build the WebView2 web engine (needs scripts/fetch-webview2)" ${hourloom_webview2_found})
if(HOURLOOM_WEBVIEW2 AND NOT hourloom_webview2_found)
  message(FATAL_ERROR "HOURLOOM_WEBVIEW2 is on but no checked WebView2 package is in ${HOURLOOM_WEBVIEW2_ROOT}: run scripts/fetch-webview2")
endif()
if(NOT HOURLOOM_WEBVIEW2)
  if(hourloom_webview2_found)
    message(STATUS "WebView2: off (-DHOURLOOM_WEBVIEW2=ON builds it with the package in ${HOURLOOM_WEBVIEW2_ROOT})")
  else()
    message(STATUS "WebView2: off (no checked package in ${HOURLOOM_WEBVIEW2_ROOT}; scripts/fetch-webview2 fetches it)")
  endif()
  set(HOURLOOM_WEBVIEW2_LOADER_DLL "" CACHE FILEPATH "WebView2Loader.dll shipped beside hourloom.exe" FORCE)
  set(HOURLOOM_WEBVIEW2_LICENSE "" CACHE FILEPATH "The WebView2 SDK's licence, shipped beside its loader" FORCE)
  set(HOURLOOM_WEBVIEW2_NOTICE "" CACHE FILEPATH "The WebView2 SDK's third-party notices" FORCE)
  return()
endif()
message(STATUS "WebView2: SDK ${hourloom_webview2_version}")

set(HOURLOOM_WEBVIEW2_LOADER_DLL ${hourloom_webview2_package}/build/native/x64/WebView2Loader.dll
  CACHE FILEPATH "WebView2Loader.dll shipped beside hourloom.exe" FORCE)
set(HOURLOOM_WEBVIEW2_LICENSE ${hourloom_webview2_package}/LICENSE.txt
  CACHE FILEPATH "The WebView2 SDK's licence, shipped beside its loader" FORCE)
set(HOURLOOM_WEBVIEW2_NOTICE ${hourloom_webview2_package}/NOTICE.txt
  CACHE FILEPATH "The WebView2 SDK's third-party notices" FORCE)

# WebView2.h includes "EventToken.h"; mingw-w64 spells the file in lower case,
# which matters on a case-sensitive file system.
set(hourloom_webview2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(CONFIGURE OUTPUT ${hourloom_webview2_shim}/EventToken.h
  CONTENT "#include <eventtoken.h>\n")

add_library(hourloom_webview2_sdk INTERFACE)
target_include_directories(hourloom_webview2_sdk SYSTEM INTERFACE
  ${hourloom_webview2_shim} ${hourloom_webview2_package}/build/native/include)
target_compile_definitions(hourloom_webview2_sdk INTERFACE HOURLOOM_WEBVIEW2=1)

# The loader is found beside the program that loads it: hourloom.exe and the
# tests of the engine.
function(hourloom_copy_webview2_loader directory)
  file(COPY ${HOURLOOM_WEBVIEW2_LOADER_DLL} DESTINATION ${directory})
endfunction()
