# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Debian package:
#   cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build && cmake --build build --target package
# makes build/kinloom_<version>_<arch>.deb. Its dependencies come from
# dpkg-shlibdeps; the programs are stripped. Configure with the /usr prefix
# so that the library folder is the multiarch one (lib/<triplet>/kinloom).

# The Debian changelog, compressed as policy asks (gzip -9n: no name, no time).
set(kinloom_changelog ${KINLOOM_PACKAGING_DIR}/debian/changelog)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${kinloom_changelog} ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${kinloom_changelog}
  VERBATIM)
add_custom_target(kinloom_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(STRINGS ${kinloom_changelog} kinloom_changelog_top LIMIT_COUNT 1)
if(NOT kinloom_changelog_top MATCHES "^kinloom \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/debian/changelog does not start with an entry for ${PROJECT_VERSION}")
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packages want -DCMAKE_INSTALL_PREFIX=/usr (now ${CMAKE_INSTALL_PREFIX})")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kinloom team")
set(CPACK_PACKAGE_CONTACT "Kinloom team <kinloom@kinloom.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "family tree converter for Palm OS handhelds")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME kinloom)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kinloom.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Converts a genealogy file in the GEDCOM exchange format (GEDCOM 5.5,
5.5.1 and 7.x, also packed as a GEDZIP archive) into a compact Palm OS
record database for a handheld family tree viewer, and queues it for a
HotSync user's next HotSync.

The package holds the desktop window, the command-line converter
kinloom-cli, and the install tool (instapp and instapp-window) that
registers HotSync users and lists the databases waiting for them, and a
sample family tree to try them with (/usr/share/kinloom/sample.ged).")

include(CPack)
