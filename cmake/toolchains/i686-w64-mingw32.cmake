# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (gcc-mingw-w64-i686).
# The filter runs inside 32-bit Windows hosts; this produces fcfilter.dll and, with the tests
# on, a Windows test program that runs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(FC_MINGW_TRIPLET i686-w64-mingw32)

# Debian ships each compiler with the posix or the win32 thread model. The posix one has the
# whole C++ thread library; its libwinpthread costs no import, since
# everything is linked statically (below).
find_program(CMAKE_C_COMPILER NAMES ${FC_MINGW_TRIPLET}-gcc-posix ${FC_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FC_MINGW_TRIPLET}-g++-posix ${FC_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FC_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP NAMES ${FC_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${FC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and (posix thread model) libwinpthread go into each binary, so nothing but
# the C runtime and KERNEL32 has to be found beside it on the Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs are run through Wine (gtest_discover_tests and CTest both use this).
find_program(FC_WINE NAMES wine)
if(FC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FC_WINE})
endif()
