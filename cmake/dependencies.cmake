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

# libdeflate compresses every whole buffer on every platform: Debian's libdeflate-dev
# natively, and for Windows a static library built by `make deps` from Debian's source of
# that same version (scripts/build-libdeflate-mingw.sh), so both write the same bytes.
if(WIN32)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE pak_host_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libdeflate-dev:${pak_host_arch}
    OUTPUT_VARIABLE pak_libdeflate_version RESULT_VARIABLE pak_query_result ERROR_QUIET)
  if(NOT pak_query_result EQUAL 0 OR pak_libdeflate_version STREQUAL "")
    pak_missing_dependency("libdeflate-dev (its version is the one the Windows build must use)")
  endif()
  set(PAK_LIBDEFLATE_DIR
    ${PROJECT_SOURCE_DIR}/build/deps/libdeflate-${pak_libdeflate_version}-${CMAKE_SYSTEM_PROCESSOR})
  if(NOT EXISTS ${PAK_LIBDEFLATE_DIR}/lib/libdeflate.a OR NOT EXISTS ${PAK_LIBDEFLATE_DIR}/include/libdeflate.h)
    pak_missing_dependency(
      "libdeflate ${pak_libdeflate_version} for ${CMAKE_SYSTEM_PROCESSOR} Windows (${PAK_LIBDEFLATE_DIR})")
  endif()
  add_library(pak_libdeflate STATIC IMPORTED)
  set_target_properties(pak_libdeflate PROPERTIES
    IMPORTED_LOCATION ${PAK_LIBDEFLATE_DIR}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${PAK_LIBDEFLATE_DIR}/include)
  message(STATUS "libdeflate ${pak_libdeflate_version}: ${PAK_LIBDEFLATE_DIR}")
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
