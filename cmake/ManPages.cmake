# SPDX-License-Identifier: GPL-3.0-or-later
#
# The manual pages, written in scdoc in packaging/man/ and turned into roff
# at build time (<build>/man/, compressed as installed pages are). Without scdoc they are left out, with a
# warning; scripts/install-deps.sh installs it.

find_program(SCDOC_PROGRAM scdoc)
if(NOT SCDOC_PROGRAM)
  message(WARNING "scdoc not found: the manual pages are not built")
  return()
endif()

# kinloom-view's page is installed only with the program (cmake/Install.cmake).
set(kinloom_pages)
foreach(page kinloom kinloom-cli instapp instapp-window kinloom-view)
  set(source ${CMAKE_SOURCE_DIR}/packaging/man/${page}.1.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${SCDOC_PROGRAM} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  list(APPEND kinloom_pages ${output})
endforeach()
add_custom_target(kinloom_man ALL DEPENDS ${kinloom_pages})
set_target_properties(kinloom_man PROPERTIES KINLOOM_PAGES "${kinloom_pages}")
