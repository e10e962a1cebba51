# Our GNOME Shell extension, in the two forms GNOME requires: a script for
# GNOME 43 and 44, an ES module for 45 and later. Both are written into the
# build tree from one reporter (data/gnome-shell/reporter.js) and a thin
# wrapper each, each form in its own uuid folder; the package installs both
# and GNOME Shell loads the one that declares its version. The bus names and
# uuids are set here alone and written both into the extension and into a
# header for the program (gnome_extension.hpp).
set(HOURLOOM_SHELL_FOCUS_NAME org.hourloom.Hourloom.ShellFocus)
set(HOURLOOM_SHELL_FOCUS_PATH /org/hourloom/Hourloom/ShellFocus)
# The ES-module form keeps the first uuid, so a GNOME upgraded from 43 to 45
# or later finds the extension its user turned on under the same name.
set(HOURLOOM_GNOME_EXTENSION_UUID hourloom@hourloom.org)
set(HOURLOOM_GNOME_EXTENSION_VERSIONS 45 46 47 48)
set(HOURLOOM_GNOME_LEGACY_EXTENSION_UUID hourloom-gnome43@hourloom.org)
set(HOURLOOM_GNOME_LEGACY_EXTENSION_VERSIONS 43 44)

set(HOURLOOM_GNOME_EXTENSIONS_DIR ${PROJECT_BINARY_DIR}/gnome-shell/extensions CACHE INTERNAL "Both forms of our GNOME Shell extension")
set(source_dir ${PROJECT_SOURCE_DIR}/data/gnome-shell)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${source_dir}/reporter.js ${source_dir}/extension-45.js ${source_dir}/extension-43.js ${source_dir}/metadata.json.in)

function(hourloom_gnome_metadata uuid versions)
  list(TRANSFORM versions PREPEND "\"")
  list(TRANSFORM versions APPEND "\"")
  list(JOIN versions ", " shell_versions)
  configure_file(${source_dir}/metadata.json.in ${HOURLOOM_GNOME_EXTENSIONS_DIR}/${uuid}/metadata.json @ONLY)
endfunction()

set(modern ${HOURLOOM_GNOME_EXTENSIONS_DIR}/${HOURLOOM_GNOME_EXTENSION_UUID})
set(HOURLOOM_GNOME_MODULE_FORM_DIR ${modern} CACHE INTERNAL "The ES-module form of our GNOME Shell extension")
configure_file(${source_dir}/reporter.js ${modern}/reporter.js @ONLY)
configure_file(${source_dir}/extension-45.js ${modern}/extension.js COPYONLY)
hourloom_gnome_metadata(${HOURLOOM_GNOME_EXTENSION_UUID} "${HOURLOOM_GNOME_EXTENSION_VERSIONS}")

# The script form cannot import a module: the reporter is put above its
# wrapper, each `import X from 'gi://Y'` turned into `const X = imports.gi.Y`.
file(READ ${modern}/reporter.js reporter)
string(REGEX REPLACE "\nimport ([A-Za-z]+) from 'gi://([A-Za-z]+)';" "\nconst \\1 = imports.gi.\\2;" reporter "${reporter}")
string(REGEX REPLACE "\nexport " "\n" reporter "${reporter}")
if(reporter MATCHES "\n(import|export)[ {]")
  message(FATAL_ERROR "reporter.js: only `import X from 'gi://Y'` can be turned into the script form")
endif()
file(READ ${source_dir}/extension-43.js legacy_wrapper)
set(legacy ${HOURLOOM_GNOME_EXTENSIONS_DIR}/${HOURLOOM_GNOME_LEGACY_EXTENSION_UUID})
set(HOURLOOM_GNOME_SCRIPT_FORM_DIR ${legacy} CACHE INTERNAL "The script form of our GNOME Shell extension")
file(CONFIGURE OUTPUT ${legacy}/extension.js CONTENT "${reporter}\n${legacy_wrapper}")
hourloom_gnome_metadata(${HOURLOOM_GNOME_LEGACY_EXTENSION_UUID} "${HOURLOOM_GNOME_LEGACY_EXTENSION_VERSIONS}")

list(GET HOURLOOM_GNOME_EXTENSION_VERSIONS 0 HOURLOOM_GNOME_FIRST_MODULE_VERSION)
list(GET HOURLOOM_GNOME_EXTENSION_VERSIONS -1 HOURLOOM_GNOME_NEWEST_VERSION)
list(GET HOURLOOM_GNOME_LEGACY_EXTENSION_VERSIONS 0 HOURLOOM_GNOME_OLDEST_VERSION)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/linux/gnome_extension.hpp.in ${PROJECT_BINARY_DIR}/generated/platform/linux/gnome_extension.hpp @ONLY)

install(DIRECTORY ${modern} ${legacy} DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
