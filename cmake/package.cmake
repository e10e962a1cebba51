# The Debian package, made by `cpack -G DEB` in a configured and built tree
# (see README.md). The install rules sit beside their targets: hourloom-cli in
# src/tools, the desktop program, its desktop entry and icons in src/platform/linux.

set(HOURLOOM_PACKAGE_MAINTAINER "Hourloom developers <developers@hourloom.org>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hourloom)
set(CPACK_PACKAGE_VENDOR Hourloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal time tracker that keeps its data on this computer")
set(CPACK_PACKAGE_DESCRIPTION [[
Hourloom notes once a second which application is in the foreground and
records each uninterrupted stretch as a session. Idle, locked, sleeping,
paused and excluded time is never counted, and nothing is recorded before
the user agrees on the welcome screen. Window titles, documents and
keystrokes are never read, and nothing leaves the computer: the sessions
are kept in a local SQLite file.

A dashboard, an analytics view, a tray icon and a small floating widget
show where the time went. The package also carries hourloom-cli, the same
program without windows, for scripts.]])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOURLOOM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries come from what the executables link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray icon needs a StatusNotifierItem host; GNOME Shell has one only with this extension.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnome-shell-extension-appindicator)

include(CPack)
