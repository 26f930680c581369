# The stub's inflater. Configure reads files only, never the network: which zlib goes into
# the stub is chosen by SFX_STUB_ZLIB.
#   source (the default): built from Debian's own zlib source package, which tools/setup.sh
#          unpacks into build/zlib-source (tools/zlib-source.sh; SFX_STUB_ZLIB_DIR moves it).
#          Only the parts inflate and adler32 need, each function in its own section and
#          optimised for size. Debian's libz.a, which the tests link, is one section per
#          file, so the stub would carry all of inflate.o's functions. The entries' CRC-32 is
#          the launcher's own (zip/crc32), so zlib's crc32.c, with its 4 or 8 KiB of tables,
#          is left out. Configure fails, naming the command to run, when the source is not
#          there: the same tree gives the same stub, or none.
#   system: the stub links Debian's libz.a like everything else. A working stub, but another
#          one (on x86 some 24 KiB larger, past its size budget), so it is asked for by
#          name, never fallen back to.
#
# Defines sfx_stub_zlib: an object library whose objects go into the stub's link ahead of
# libz.a (so libz.a lends it nothing), or, for system, an interface to libz.a.

set(SFX_STUB_ZLIB source CACHE STRING "The stub's zlib: source (Debian's source package) or system (libz.a)")
set_property(CACHE SFX_STUB_ZLIB PROPERTY STRINGS source system)
set(SFX_STUB_ZLIB_DIR ${PROJECT_SOURCE_DIR}/build/zlib-source
    CACHE PATH "Where tools/zlib-source.sh unpacked Debian's zlib source (tools/setup.sh fills it)")

if(SFX_STUB_ZLIB STREQUAL "system")
  message(STATUS "The stub's zlib: Debian's libz.a (${SFX_ZLIB}), as SFX_STUB_ZLIB=system asks")
  add_library(sfx_stub_zlib INTERFACE)
  target_link_libraries(sfx_stub_zlib INTERFACE ${SFX_ZLIB})
elseif(SFX_STUB_ZLIB STREQUAL "source")
  set(_sfx_zlib_src ${SFX_STUB_ZLIB_DIR}/src)
  if(NOT EXISTS ${_sfx_zlib_src}/inflate.c OR NOT EXISTS ${SFX_STUB_ZLIB_DIR}/version)
    # tools/setup.sh fills the default place; any other is filled by the script it runs.
    set(_sfx_fetch ${PROJECT_SOURCE_DIR}/tools/zlib-source.sh\ ${SFX_STUB_ZLIB_DIR})
    if(SFX_STUB_ZLIB_DIR STREQUAL "${PROJECT_SOURCE_DIR}/build/zlib-source")
      set(_sfx_fetch ${PROJECT_SOURCE_DIR}/tools/setup.sh)
    endif()
    message(FATAL_ERROR
      "The stub's zlib source is not in ${SFX_STUB_ZLIB_DIR}. Fetch it (once) with\n"
      "  ${_sfx_fetch}\n"
      "or, to build the stub against Debian's libz.a instead (another, larger stub), "
      "configure with -DSFX_STUB_ZLIB=system.")
  endif()
  # A source fetched anew (another release) configures the build anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SFX_STUB_ZLIB_DIR}/version)
  file(STRINGS ${SFX_STUB_ZLIB_DIR}/version _sfx_zlib_version LIMIT_COUNT 1)
  message(STATUS "The stub's zlib: built from Debian's zlib source ${_sfx_zlib_version}")
  # zutil.c for zError and the allocators; inftrees/inffast are inflate's tables and loop.
  add_library(sfx_stub_zlib OBJECT
              ${_sfx_zlib_src}/adler32.c ${_sfx_zlib_src}/inffast.c
              ${_sfx_zlib_src}/inflate.c ${_sfx_zlib_src}/inftrees.c ${_sfx_zlib_src}/zutil.c)
  target_include_directories(sfx_stub_zlib BEFORE PUBLIC ${_sfx_zlib_src})
  # NO_GZIP: the stub inflates zlib and raw streams only (window bits 15 and -15), never a
  # gzip wrapper, so inflate's gzip header code is left out. BUILDFIXED: the fixed Huffman
  # tables are built at the first fixed block instead of carried (2.5 KB). zlib warns that
  # this first build is not thread-safe; the stub inflates on its main thread only.
  target_compile_definitions(sfx_stub_zlib PRIVATE NO_GZIP BUILDFIXED)
  # -w: zlib's warnings are its own, not ours to fix (and SFX_WERROR must not stop on them).
  # -Oz as the launcher's code: inflate.c's own loop, the tables' builder and zutil.c come
  # out 80 to 110 bytes smaller than at -Os, for the same CPU time of a typical unpack.
  target_compile_options(sfx_stub_zlib PRIVATE -Oz -ffunction-sections -fdata-sections -w)
  # The two loops every inflated byte passes through are built for speed (inflate_fast about
  # 5% of a run quicker, adler32 a quarter), for some 800 bytes.
  set_source_files_properties(${_sfx_zlib_src}/inffast.c ${_sfx_zlib_src}/adler32.c
                              PROPERTIES COMPILE_OPTIONS -O2)
  # Those tables are zero-initialised statics, which mingw's GCC puts in .data$<name> (bytes
  # in the file) when each datum has its section; in one .data they go to .bss.
  set_source_files_properties(${_sfx_zlib_src}/inflate.c
                              PROPERTIES COMPILE_OPTIONS -fno-data-sections)
  # No exception passes through zlib: it calls back only into the launcher's allocator
  # (zip/zlib_inflater.cpp: malloc and free, nothing that throws), so its functions need no
  # unwind tables (on x86 its .eh_frame, on x64 its .pdata and .xdata, 720 bytes). x64's
  # unwinder takes a function without a table for a leaf: only a fault inside zlib, which
  # ends the process whatever is found, would meet that on its way up.
  target_compile_options(sfx_stub_zlib PRIVATE -fno-asynchronous-unwind-tables)
else()
  message(FATAL_ERROR "SFX_STUB_ZLIB is source or system, not \"${SFX_STUB_ZLIB}\"")
endif()
