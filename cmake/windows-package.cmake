# The Windows package: flopex-<version>-win64.zip holding flopex.exe, the
# user's guide FLOPEX.DOC and README.TXT, the text files with CR LF line
# ends so that every Windows editor shows them right.
#   cmake --build build-win --target package

install(TARGETS flopex RUNTIME DESTINATION .)

function(flopex_windows_text source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package/${name} "${text}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/${name} DESTINATION .)
endfunction()
flopex_windows_text(${CMAKE_CURRENT_LIST_DIR}/../docs/FLOPEX.DOC FLOPEX.DOC)
flopex_windows_text(${CMAKE_CURRENT_LIST_DIR}/../docs/README-WINDOWS.TXT README.TXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME flopex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME flopex-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
