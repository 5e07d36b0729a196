# Cross-building flopex.exe for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs built for the tests run under Wine when it is installed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLOPEX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FLOPEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLOPEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FLOPEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FLOPEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(FLOPEX_WINE NAMES wine64 wine)
if(FLOPEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLOPEX_WINE})
endif()
