# Globs .cpp files and keeps those of the platform being built: files ending
# _posix or _icu build on Linux, files ending _win32 on Windows. The operating
# system's part of a concept sits in such files, never behind #ifdef.
function(hourloom_platform_sources out_var)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARGN})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(posix|icu)\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
