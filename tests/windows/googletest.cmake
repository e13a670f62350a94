# googletest.cmake: GoogleTest for cross builds. Debian's libgtest-dev holds only host
# libraries, so a cross build compiles GoogleTest from the sources Debian ships in
# /usr/src/googletest with the cross toolchain, and offers the same GTest:: targets that
# find_package(GTest) gives a native build.
set(FC_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${FC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${FC_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${FC_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# GoogleTest's own sources are not held to the project's warning set.
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

# The names find_package(GTest) provides; GoogleTest's own build defines some of them.
foreach(pair gtest:gtest gtest_main:gtest_main gmock:gmock gmock_main:gmock_main GTest:gtest Main:gtest_main)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 alias)
  list(GET pair 1 target)
  if(NOT TARGET GTest::${alias})
    add_library(GTest::${alias} ALIAS ${target})
  endif()
endforeach()
set(GTest_FOUND TRUE)

# Listing a Windows test program's cases needs Wine; do it when CTest runs rather than at
# build time, so building never depends on an emulator.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
