# Packages made by CPack from what cmake/install.cmake installs.
#   cmake --build build-release && (cd build-release && cpack -G DEB)
# gives build-release/flopex_<version>_<arch>.deb: /usr/bin/flopex, the manual page
# /usr/share/man/man1/flopex.1.gz, the guide, the copyright file and the
# changelog in /usr/share/doc/flopex (see cmake/install.cmake).
# Each generator keeps its own settings in its own block, so that a further
# one adds a block and changes none of the others.

set(CPACK_PACKAGE_NAME "flopex")
set(CPACK_PACKAGE_VENDOR "FLOPEX maintainers")
set(CPACK_PACKAGE_CONTACT "FLOPEX maintainers <maintainers@users.noreply.c-seed-f24feee4.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "expand DOS diskette-copier image files into directories")
set(CPACK_PACKAGE_DESCRIPTION
  "FLOPEX reads the image files of thirteen DOS diskette copiers (DUP, DISKDUPE,
HD-COPY, QCOPY, COPYQM and others), or any file holding a diskette after a
header, and writes every file and directory of the imaged FAT12 diskette
into a directory, with its dates, times and attributes. It can also list
an image's root directory. Messages in English and Chinese.")
set(CPACK_STRIP_FILES ON)

# Debian: the file name Debian uses (flopex_1.5_amd64.deb), the section and
# the dependencies. A static program needs no shared library; a dynamic one
# gets its dependencies from dpkg-shlibdeps.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
if(NOT FLOPEX_STATIC OR FLOPEX_SANITIZE)
  find_program(FLOPEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(FLOPEX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
