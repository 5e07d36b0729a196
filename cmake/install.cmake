# Installation: the program, its manual page and the user's guide.
#   cmake --install build --prefix /usr/local
# puts bin/flopex, share/man/man1/flopex.1 and share/doc/flopex/FLOPEX.DOC
# under the prefix. The program itself never opens FLOPEX.DOC: the help
# screen only names it for the reader.

include(GNUInstallDirs)

install(TARGETS flopex
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/flopex.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/FLOPEX.DOC
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
