# The Debian package: `cpack -G DEB` in the build folder turns the install tree (cmake/Install.cmake)
# into soravel_<version>_<arch>.deb. Include after the install rules.

# One version for the program, its session rows and the package: the one the program reports.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/soravel/version.h _soravel_version_line
     REGEX "VERSION = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${_soravel_version_line}")
set(SORAVEL_VERSION "${CMAKE_MATCH_1}")
if(NOT SORAVEL_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "src/soravel/version.h says ${SORAVEL_VERSION} but the project version "
                        "is ${PROJECT_VERSION}: change both together")
endif()

set(SORAVEL_PACKAGE_MAINTAINER "The Soravel developers <soravel@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME soravel)
set(CPACK_PACKAGE_VENDOR "The Soravel developers")
set(CPACK_PACKAGE_VERSION ${SORAVEL_VERSION})
set(CPACK_PACKAGE_CONTACT ${SORAVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Now-playing display and session log for the DJ of a milonga")
set(CPACK_PACKAGE_DESCRIPTION
    "Soravel runs beside Traktor or VirtualDJ at a tango dance evening. It learns which track is \
playing, identifies the tango recording behind the title and artist text, follows the evening's \
tanda cycle and shows the dancers a full-screen Now Playing display. Every evening is recorded as \
a session that can be browsed, edited, analysed and exported as CSV, text, M3U8 or an HTML report.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/soravel/soravel")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SORAVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps reads them from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so invisible to dpkg-shlibdeps: Qt's platform plugins (no window opens on X11
# or Wayland without them). Qt's own dialog texts in French and Spanish are welcome, not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
include(CPack)
