# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads).
# The compilers must be there before anything else is tried: a missing one stops here.
foreach(tool gcc-posix g++-posix windres)
  if(NOT EXISTS /usr/bin/x86_64-w64-mingw32-${tool})
    message(FATAL_ERROR "x86_64-w64-mingw32-${tool} is missing (Debian package g++-mingw-w64-x86-64). "
      "Install the build's dependencies with: make deps")
  endif()
endforeach()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libz-mingw-w64-dev ships both libz.dll.a and libz.a; link the static one so that the
# programs need no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
