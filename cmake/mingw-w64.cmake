# Cross build for 64-bit Windows with Debian's mingw-w64. The POSIX-thread
# variant of the compilers is the one whose libstdc++ has std::mutex and
# std::thread, which GoogleTest and our code need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HOURLOOM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HOURLOOM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HOURLOOM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HOURLOOM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HOURLOOM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SQLite, libspng and the nlohmann/json headers built or staged by
# scripts/build-windows-deps; pkg-config looks there and nowhere on the host.
set(HOURLOOM_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps)
cmake_path(NORMAL_PATH HOURLOOM_WINDOWS_DEPS)
list(APPEND CMAKE_FIND_ROOT_PATH ${HOURLOOM_WINDOWS_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${HOURLOOM_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
