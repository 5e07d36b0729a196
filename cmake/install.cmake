# Installation: the program, its manual page, the user's guide, the licence
# and the changelog.
#   cmake --install build-release --strip --prefix /usr/local
# puts bin/flopex, share/man/man1/flopex.1.gz and, in share/doc/flopex,
# FLOPEX.DOC, copyright (the licence in Debian's machine-readable form) and
# changelog.gz under the prefix; with the static program also the lintian
# override that says it is static on purpose. The manual page and the
# changelog are compressed as Debian wants them (gzip -9n: best
# compression, no name or time stamp, so the bytes are reproducible). The
# program itself never opens FLOPEX.DOC: the help screen only names it.

include(GNUInstallDirs)
find_program(FLOPEX_GZIP gzip REQUIRED)

set(FLOPEX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(FLOPEX_INSTALL_STAGE ${CMAKE_CURRENT_BINARY_DIR}/install-stage)

install(TARGETS flopex
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# name.gz in the stage from source, made when the program is built.
function(flopex_gzipped source name)
  set(staged ${FLOPEX_INSTALL_STAGE}/${name})
  add_custom_command(OUTPUT ${staged}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${staged}
    COMMAND ${FLOPEX_GZIP} -9nf ${staged}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(FLOPEX_GZIPPED_FILES ${FLOPEX_GZIPPED_FILES} ${staged}.gz PARENT_SCOPE)
endfunction()
flopex_gzipped(${FLOPEX_SOURCE_ROOT}/docs/flopex.1 flopex.1)
flopex_gzipped(${FLOPEX_SOURCE_ROOT}/docs/changelog changelog)
add_custom_target(flopex_install_docs ALL DEPENDS ${FLOPEX_GZIPPED_FILES})

install(FILES ${FLOPEX_INSTALL_STAGE}/flopex.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${FLOPEX_SOURCE_ROOT}/docs/FLOPEX.DOC ${FLOPEX_INSTALL_STAGE}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's copyright file (copyright-format 1.0) from LICENSE, so the two
# cannot differ: the holder from its copyright line, the permission and
# the disclaimer as the text of the Expat licence (Debian's name for MIT),
# each line indented by one blank and a blank line written " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FLOPEX_SOURCE_ROOT}/LICENSE)
file(READ ${FLOPEX_SOURCE_ROOT}/LICENSE flopex_licence)
if(NOT flopex_licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission [^\n]*\n.*)$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the permission text")
endif()
set(flopex_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" flopex_terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" flopex_terms "${flopex_terms}")
string(REPLACE "\n" "\n " flopex_terms "${flopex_terms}")
file(WRITE ${FLOPEX_INSTALL_STAGE}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: FLOPEX

Files: *
Copyright: ${flopex_holder}
License: Expat

License: Expat
 ${flopex_terms}
")
install(FILES ${FLOPEX_INSTALL_STAGE}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Only the static program needs the override; an unused one is a fault too.
if(FLOPEX_STATIC AND NOT FLOPEX_SANITIZE)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME flopex)
endif()
