# What every build needs from the machine, found at configure time. A missing piece stops the
# configure at once, naming it and the one command that installs everything; no build falls
# back to another compressor or library.
function(pak_missing_dependency what)
  message(FATAL_ERROR "${what} is missing. Install the build's dependencies with: make deps")
endfunction()

find_package(ZLIB)
if(NOT ZLIB_FOUND)
  if(WIN32)
    pak_missing_dependency("zlib for mingw-w64 (Debian package libz-mingw-w64-dev)")
  else()
    pak_missing_dependency("zlib's headers (Debian package zlib1g-dev)")
  endif()
endif()

# libdeflate compresses every whole buffer on every platform: the system's natively, and
# for Windows a static library that `make deps` builds from Debian's source of the revision
# recorded in scripts/libdeflate-mingw.version (scripts/build-libdeflate-mingw.sh), the one
# the native build links, so both write the same bytes. Its folder is a cache variable (the
# Makefile passes it); configuring asks no package manager.
if(WIN32)
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/libdeflate-mingw.version pak_libdeflate_version LIMIT_COUNT 1)
  set(PAK_LIBDEFLATE_MINGW_DIR
    ${PROJECT_SOURCE_DIR}/build/deps/libdeflate-${pak_libdeflate_version}-${CMAKE_SYSTEM_PROCESSOR}
    CACHE PATH "libdeflate built for this Windows target: include/libdeflate.h and lib/libdeflate.a")
  if(NOT EXISTS ${PAK_LIBDEFLATE_MINGW_DIR}/lib/libdeflate.a
     OR NOT EXISTS ${PAK_LIBDEFLATE_MINGW_DIR}/include/libdeflate.h)
    pak_missing_dependency(
      "libdeflate for ${CMAKE_SYSTEM_PROCESSOR} Windows (PAK_LIBDEFLATE_MINGW_DIR=${PAK_LIBDEFLATE_MINGW_DIR})")
  endif()
  add_library(pak_libdeflate STATIC IMPORTED)
  set_target_properties(pak_libdeflate PROPERTIES
    IMPORTED_LOCATION ${PAK_LIBDEFLATE_MINGW_DIR}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${PAK_LIBDEFLATE_MINGW_DIR}/include)
  message(STATUS "libdeflate: ${PAK_LIBDEFLATE_MINGW_DIR}")
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(LIBDEFLATE_LIBRARY deflate)
  if(NOT LIBDEFLATE_INCLUDE_DIR OR NOT LIBDEFLATE_LIBRARY)
    pak_missing_dependency("libdeflate (Debian package libdeflate-dev)")
  endif()
  add_library(pak_libdeflate UNKNOWN IMPORTED)
  set_target_properties(pak_libdeflate PROPERTIES
    IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
  message(STATUS "libdeflate: ${LIBDEFLATE_LIBRARY}")
endif()
