# Cross-compiling for 32-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-i686), for the 32-bit Windows editions from XP SP3 on, where
# IMAIL itself runs. The program is linked statically, so it needs no DLL
# beyond those every Windows has, and it is built against the XP API: a call
# that a later Windows brought fails to compile.
#
# The program is built with the compiler's win32 thread model: it runs one
# thread, and the posix model's thread library calls what XP lacks. GoogleTest
# needs std::mutex, which only the posix model has, so the tests are built
# with -DQUILLTAG_MINGW_THREADS=posix, in a build folder of their own.
set(QUILLTAG_MINGW_THREADS win32 CACHE STRING "MinGW-w64 thread model: win32 for the program, posix for the tests")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${QUILLTAG_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${QUILLTAG_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
