# The stub's inflater: built from Debian's own zlib source package (tools/zlib-source.sh
# unpacks it into the build tree at configure time), only the parts inflate and adler32
# need, each function in its own section and optimised for size. Debian's libz.a, which the
# tests link, is one section per file, so the stub would carry all of inflate.o's
# functions. The entries' CRC-32 is the launcher's own (zip/crc32), so zlib's crc32.c, with
# its 4 or 8 KiB of tables, is left out. Where the source package cannot be had, configure
# says so and the stub links libz.a like everything else.
#
# Defines sfx_stub_zlib (an object library: its objects go into the stub's link ahead of
# libz.a, so libz.a lends it nothing) and SFX_STUB_ZLIB_SOURCE (the package's version, or
# empty).

set(SFX_STUB_ZLIB_DIR ${CMAKE_BINARY_DIR}/zlib-source)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/tools/zlib-source.sh ${SFX_STUB_ZLIB_DIR}
  OUTPUT_VARIABLE _sfx_zlib_src OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE _sfx_zlib_why ERROR_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _sfx_zlib_rc)

set(SFX_STUB_ZLIB_SOURCE "")
if(_sfx_zlib_rc EQUAL 0 AND EXISTS ${_sfx_zlib_src}/inflate.c)
  file(READ ${SFX_STUB_ZLIB_DIR}/version SFX_STUB_ZLIB_SOURCE)
  string(STRIP "${SFX_STUB_ZLIB_SOURCE}" SFX_STUB_ZLIB_SOURCE)
  if(_sfx_zlib_why)
    message(STATUS "${_sfx_zlib_why}")
  endif()
  message(STATUS "The stub's zlib: built from Debian's zlib source ${SFX_STUB_ZLIB_SOURCE}")
  # zutil.c for zError and the allocators; inftrees/inffast are inflate's tables and loop.
  add_library(sfx_stub_zlib OBJECT
              ${_sfx_zlib_src}/adler32.c ${_sfx_zlib_src}/inffast.c
              ${_sfx_zlib_src}/inflate.c ${_sfx_zlib_src}/inftrees.c ${_sfx_zlib_src}/zutil.c)
  target_include_directories(sfx_stub_zlib BEFORE PUBLIC ${_sfx_zlib_src})
  # NO_GZIP: the stub inflates zlib and raw streams only (window bits 15 and -15), never a
  # gzip wrapper, so inflate's gzip header code is left out.
  target_compile_definitions(sfx_stub_zlib PRIVATE NO_GZIP)
  target_compile_options(sfx_stub_zlib PRIVATE -Os -ffunction-sections -fdata-sections -w)
  # The two loops every inflated byte passes through are built for speed (inflate_fast about
  # 5% of a run quicker, adler32 a quarter), for some 800 bytes.
  set_source_files_properties(${_sfx_zlib_src}/inffast.c ${_sfx_zlib_src}/adler32.c
                              PROPERTIES COMPILE_OPTIONS -O2)
  # No exception passes through zlib (it calls back into nothing of ours), so on x86 its
  # functions need no unwind tables. x64 keeps them: its ABI wants unwind data for every
  # function that is not a leaf.
  if(SFX_ARCH STREQUAL "x86")
    target_compile_options(sfx_stub_zlib PRIVATE -fno-asynchronous-unwind-tables)
  endif()
else()
  message(WARNING "The stub's zlib: Debian's zlib source package cannot be had "
                  "(${_sfx_zlib_why}); the stub links Debian's libz.a (${SFX_ZLIB})")
  add_library(sfx_stub_zlib INTERFACE)
  target_link_libraries(sfx_stub_zlib INTERFACE ${SFX_ZLIB})
endif()
