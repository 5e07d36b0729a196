# The unit tests of the Windows host, a Windows program run under Wine by
# ctest when cross-built. Debian's GoogleTest libraries are for Linux, so
# GoogleTest is built here from its sources (package googletest).
set(FLOPEX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
add_subdirectory(${FLOPEX_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main)
  target_compile_options(${library} PRIVATE -Wno-error)
endforeach()

file(GLOB FLOPEX_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cc)
# The digests' test runs against the host's library on both hosts: CNG here.
list(APPEND FLOPEX_WINDOWS_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../platform/content_digests_test.cc)
add_executable(flopex_windows_tests ${FLOPEX_WINDOWS_TEST_SOURCES})
target_link_libraries(flopex_windows_tests PRIVATE flopex_core gtest gtest_main)
target_link_options(flopex_windows_tests PRIVATE -static)
add_test(NAME flopex_windows_tests COMMAND flopex_windows_tests)
