# Building 32-bit Linux programs on an amd64 Debian host (g++-multilib, Debian's i386 zlib and
# libdeflate). The programs and their tests run under PAK_I386_EMULATOR (default
# qemu-i386-static, so the host kernel need not run 32-bit programs itself); an empty one
# runs them natively (`make i386` gives it empty where the kernel runs them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
if(NOT DEFINED PAK_I386_EMULATOR)
  set(PAK_I386_EMULATOR /usr/bin/qemu-i386-static)
endif()
if(PAK_I386_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAK_I386_EMULATOR})
endif()
