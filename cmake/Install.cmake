# SPDX-License-Identifier: GPL-3.0-or-later
#
# Where an installation puts each file (GNUInstallDirs), and the install
# rules. Included from the top-level CMakeLists.txt before any target is
# made: the programs learn their installed library folder from a generated
# header, and the install rules run once every target exists (deferred to
# the end of the top-level directory).
#
#   programs            <bindir>: kinloom, kinloom-cli, instapp, instapp-window,
#                       kinloom-view
#   install library     <libdir>/kinloom/libinstaide.so
#   desktop entries     <datadir>/applications/
#   GEDZIP MIME type    <datadir>/mime/packages/
#   icons               <datadir>/icons/hicolor/<N>x<N>/apps/
#   AppStream           <datadir>/metainfo/
#   manual pages        <mandir>/man1/
#   bash completion     <datadir>/bash-completion/completions/
#   copyright, changelog, README   <datadir>/doc/kinloom/
#   the sample GEDCOM file         <datadir>/kinloom/sample.ged (ANSEL: a lintian override says so)

include(GNUInstallDirs)

# The package's own library folder, as seen from the programs' folder. An
# installed program loads the install library from there by full path.
file(RELATIVE_PATH KINLOOM_INSTALLED_LIBRARY_DIR
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/kinloom)
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallLayout.h.in
  ${CMAKE_BINARY_DIR}/generated/run/InstallLayout.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

set(KINLOOM_APP_ID example.kinloom.Kinloom)
set(KINLOOM_VIEWER_APP_ID example.kinloom.KinloomView)
set(KINLOOM_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kinloom)
set(KINLOOM_SAMPLE_DIR ${CMAKE_INSTALL_DATADIR}/kinloom)
set(KINLOOM_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

function(kinloom_install_rules)
  set(pkg ${KINLOOM_PACKAGING_DIR})
  foreach(program kinloom kinloom-cli instapp instapp-window kinloom-view)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
  # A library loaded with dlopen: no execute bit, no symlinks, no soname.
  install(TARGETS instaide
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kinloom
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  if(TARGET kinloom)
    install(FILES ${pkg}/${KINLOOM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pkg}/${KINLOOM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size 16 24 32 48 64 128 256)
      install(FILES ${CMAKE_SOURCE_DIR}/resources/bitmaps/icon-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${KINLOOM_APP_ID}.png)
    endforeach()
  endif()
  if(TARGET kinloom-view)
    install(FILES ${pkg}/${KINLOOM_VIEWER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  install(FILES ${pkg}/kinloom-gedzip.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME kinloom.xml)

  if(TARGET kinloom_man)
    get_target_property(pages kinloom_man KINLOOM_PAGES)
    if(NOT TARGET kinloom-view)
      list(FILTER pages EXCLUDE REGEX "/kinloom-view\\.1\\.gz$")
    endif()
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(FILES ${pkg}/completions/kinloom-cli ${pkg}/completions/instapp
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  install(FILES ${pkg}/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
    DESTINATION ${KINLOOM_DOCDIR})
  # A family tree to try a first conversion with.
  install(FILES ${CMAKE_SOURCE_DIR}/samples/sample.ged DESTINATION ${KINLOOM_SAMPLE_DIR})
  install(FILES ${pkg}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME kinloom)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kinloom_install_rules)
