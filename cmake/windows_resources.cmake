# The Windows programs' resources: the application icon, packed from the PNGs
# rendered at build time from data/'s SVG (the one source of the icon on every
# platform), a version resource and, for the desktop program, its manifest.

enable_language(RC)
find_program(HOURLOOM_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HOURLOOM_ICOTOOL icotool REQUIRED)

# Who the version resource and the Uninstall entry name as the publisher.
set(HOURLOOM_PUBLISHER "Hourloom developers")
set(HOURLOOM_COPYRIGHT_YEAR 2026)
set(HOURLOOM_COPYRIGHT "© ${HOURLOOM_COPYRIGHT_YEAR} ${HOURLOOM_PUBLISHER}")
set(HOURLOOM_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

set(HOURLOOM_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/windows/resources)
set(HOURLOOM_APP_ICON ${PROJECT_BINARY_DIR}/resources/hourloom.ico)

# The sizes Windows asks for at 100 %, 125 % and 150 % in the taskbar, the
# tray, the title bar and Explorer's views; 256 is stored as PNG, as Explorer
# reads it, to keep the file small.
function(hourloom_add_app_icon_target)
  set(svg ${PROJECT_SOURCE_DIR}/data/icons/org.hourloom.Hourloom.svg)
  set(dir ${PROJECT_BINARY_DIR}/resources)
  set(pngs)
  foreach(size 16 20 24 32 40 48 64 256)
    set(png ${dir}/icon-${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${HOURLOOM_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
      DEPENDS ${svg}
      VERBATIM)
    if(size EQUAL 256)
      list(APPEND pngs --raw=${png})
    else()
      list(APPEND pngs ${png})
    endif()
    list(APPEND png_files ${png})
  endforeach()
  add_custom_command(
    OUTPUT ${HOURLOOM_APP_ICON}
    COMMAND ${HOURLOOM_ICOTOOL} --create --output=${HOURLOOM_APP_ICON} ${pngs}
    DEPENDS ${png_files}
    COMMENT "Packing the application icon"
    VERBATIM)
  add_custom_target(hourloom_app_icon DEPENDS ${HOURLOOM_APP_ICON})
endfunction()

# Gives `target` (an executable) icon 1, a version resource describing it as
# `DESCRIPTION` and, with MANIFEST, the desktop program's manifest. Works on
# a target made in any directory.
function(hourloom_add_program_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MANIFEST" "DESCRIPTION" "")
  if(NOT TARGET hourloom_app_icon)
    hourloom_add_app_icon_target()
  endif()
  set(HOURLOOM_RC_FILE_NAME ${target}.exe)
  set(HOURLOOM_RC_INTERNAL_NAME ${target})
  set(HOURLOOM_RC_DESCRIPTION ${arg_DESCRIPTION})
  set(HOURLOOM_RC_ICON ${HOURLOOM_APP_ICON})
  set(HOURLOOM_RC_MANIFEST "")
  set(dir ${PROJECT_BINARY_DIR}/resources/${target})
  if(arg_MANIFEST)
    configure_file(${HOURLOOM_RESOURCE_DIR}/hourloom.manifest ${dir}/${target}.exe.manifest @ONLY)
    # 1 is CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 RT_MANIFEST.
    set(HOURLOOM_RC_MANIFEST "1 24 \"${dir}/${target}.exe.manifest\"")
  endif()
  configure_file(${HOURLOOM_RESOURCE_DIR}/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set(rc_inputs ${HOURLOOM_APP_ICON})
  if(arg_MANIFEST)
    list(APPEND rc_inputs ${dir}/${target}.exe.manifest)
  endif()
  set_source_files_properties(${dir}/${target}.rc TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${rc_inputs}")
  add_dependencies(${target} hourloom_app_icon)
endfunction()
