# The Windows package: flopex-<version>-win64.zip holding flopex.exe, the
# user's guide FLOPEX.DOC, README.TXT and the licence LICENSE.TXT. The text
# files are UTF-8 with a byte-order mark and CR LF line ends: without the
# mark Notepad and WordPad take them for the ANSI code page and garble the
# Chinese part, and without CR some editors show one long line.
#   cmake --build build-win --target package
# tools/check-windows-package.sh checks the bytes in the zip.

install(TARGETS flopex RUNTIME DESTINATION .)

function(flopex_windows_text source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(ASCII 239 187 191 byte_order_mark)
  string(REGEX REPLACE "^${byte_order_mark}" "" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package/${name} "${byte_order_mark}${text}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/${name} DESTINATION .)
endfunction()
flopex_windows_text(${CMAKE_CURRENT_LIST_DIR}/../docs/FLOPEX.DOC FLOPEX.DOC)
flopex_windows_text(${CMAKE_CURRENT_LIST_DIR}/../docs/README-WINDOWS.TXT README.TXT)
flopex_windows_text(${CMAKE_CURRENT_LIST_DIR}/../LICENSE LICENSE.TXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME flopex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME flopex-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
