# Toolchain for 64-bit Windows with Debian's MinGW-w64; scripts/test-windows uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour: the other one has no std::mutex or std::thread in g++ 12.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)

# Everything is linked in, so that the programs need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(Boost_USE_STATIC_LIBS ON)

# Nothing of the build machine's own is of use: look only under MinGW's folder and under what
# the caller adds with -DCMAKE_FIND_ROOT_PATH (a Boost built for MinGW).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
