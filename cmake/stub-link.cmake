# How the stub, launcher-<arch>.exe, is compiled and linked: its own build of the launcher's
# libraries, the zlib it carries, the runtime options that keep it small and the link
# options that keep it the same from build to build. Included by src/CMakeLists.txt in the
# cross builds, after the libraries: relative paths here are src/'s.

# The stub is a GUI program (wWinMain); zlib and the C++ runtime are linked statically (the
# toolchain file). runtime_trims.cpp keeps the C++ runtime's console and std::string paths
# out of it.
add_executable(launcher WIN32 entry/wwinmain.cpp entry/runtime_trims.cpp entry/launcher.rc)
set_target_properties(launcher PROPERTIES OUTPUT_NAME launcher-${SFX_ARCH})

# --- The launcher's code, built a second time for the stub ---------------------------------
# The tests link the plain static libraries. The stub compiles the same sources again with
# other options (link-time optimisation, no RTTI), as one object library, and links none of
# the plain libraries, so no definition comes twice. Its libraries are named here, in the
# order their objects go into the link (which the stub's layout, and so its bytes, follows).
set(SFX_STUB_LIBRARIES sfx_launcher sfx_win32host sfx_rtl sfx_format sfx_zip)
set(stub_sources "")
foreach(library IN LISTS SFX_STUB_LIBRARIES)
  # A library of ours linked by one of these but missing from the list would leave its
  # functions out of the stub: say so here rather than as undefined symbols at link time.
  get_target_property(links ${library} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link MATCHES "^sfx_" AND NOT link IN_LIST SFX_STUB_LIBRARIES)
      message(FATAL_ERROR "${library} links ${link}: add it to SFX_STUB_LIBRARIES")
    endif()
  endforeach()
  # SOURCES holds the paths as each library's CMakeLists.txt wrote them (relative to it).
  get_target_property(dir ${library} SOURCE_DIR)
  get_target_property(sources ${library} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND stub_sources ${source})
  endforeach()
endforeach()
# The packer's side of the shared libraries, which the stub never calls. The optimised link
# would drop its functions, but not the imports they name (format/dos_time_make.cpp's
# localtime): a DLL function imported is kept once the link has seen a call to it. A stub
# that comes to call one of these fails to link.
set(SFX_STUB_PACKER_ONLY_SOURCES format/dos_time_make.cpp)
foreach(source IN LISTS SFX_STUB_PACKER_ONLY_SOURCES)
  list(REMOVE_ITEM stub_sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endforeach()
add_library(sfx_stub_code OBJECT ${stub_sources})
target_include_directories(sfx_stub_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
include(${PROJECT_SOURCE_DIR}/cmake/stub-zlib.cmake)
target_link_libraries(sfx_stub_code PUBLIC sfx_stub_zlib sfx_stub_options)

# --- The stub's runtime options -----------------------------------------------------------
# sfx_stub_options: what the stub's code and entry are compiled and linked with, and so the
# test of runtime_trims.cpp (tests/runtime/), which must meet the runtime as the stub does.
add_library(sfx_stub_options INTERFACE)
# No RTTI: nothing casts dynamically or asks a type's name (thrown types keep their type
# information all the same).
target_compile_options(sfx_stub_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
# -Oz, GCC's smallest code (constants by push and pop, nothing aligned, only inlining that
# shrinks), for the compile and the optimised link: 320 bytes of x86 code less, 700 of x64.
# The loops every byte passes through are zlib's (stub-zlib.cmake keeps its options) and
# the CRC's folding intrinsics, which come out the same: a typical unpack (157 MB, 3,000
# files) took the same CPU time under Wine as at -Os, 0.99 to 1.02 of it side by side.
target_compile_options(sfx_stub_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Oz>)
target_link_options(sfx_stub_options INTERFACE -Oz)
# Link-time optimisation. OFF links the same objects without it: larger, but the map then
# shows the launcher's functions one by one (an optimised link makes them one object).
option(SFX_STUB_LTO "Link the stub with link-time optimisation" ON)
if(SFX_STUB_LTO)
  # Without -fno-devirtualize GCC 12's link-time optimiser for i686 stops, for some shapes
  # of the code, on an internal error in binds_to_current_def_p; the stub is the same size
  # with it.
  target_compile_options(sfx_stub_options INTERFACE -flto -fno-devirtualize)
  # One partition: the whole stub optimised as one unit, with no partitions to compile in
  # parallel. With the default ones the same optimiser stops on the same internal error for
  # further shapes (a callback that the host hands back to the launcher, say), and the stub
  # comes out 1.5 KB larger.
  target_link_options(sfx_stub_options INTERFACE -flto -flto-partition=one)
endif()

# --- The link ----------------------------------------------------------------------------
# -municode: the entry point is wWinMain. --gc-sections drops every function and datum
# nothing reaches (everything is built a section each). -s strips the symbols. No link-time
# stamp, so the same sources give the same stub and packed setups repeat. The linker script
# (stub-sections.cmake) keeps the small writable sections in .data. The map
# (launcher-<arch>.map) is what bench/stub_size.py reads: the stub's bytes by object.
target_compile_options(launcher PRIVATE -municode)
include(${PROJECT_SOURCE_DIR}/cmake/stub-sections.cmake)
target_link_options(launcher PRIVATE -municode -Wl,--gc-sections -s
                    -Wl,-T,${SFX_STUB_LINKER_SCRIPT}
                    -Wl,--no-insert-timestamp
                    -Wl,-Map=$<TARGET_FILE_DIR:launcher>/launcher-${SFX_ARCH}.map)
# zlib's objects first, so libz.a (which the libraries name) is never searched for them; then
# the launcher's code; then the system libraries the host links (kernel32), without the
# plain host library itself.
target_link_libraries(launcher PRIVATE sfx_stub_zlib sfx_stub_code
    $<FILTER:$<TARGET_PROPERTY:sfx_win32host,INTERFACE_LINK_LIBRARIES>,EXCLUDE,^sfx_>)

# runtime_trims.cpp's relocator takes an empty pseudo-relocation list only (a stub with
# entries would stop at start): the link fails where the map shows any.
add_custom_command(TARGET launcher POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMAP=$<TARGET_FILE_DIR:launcher>/launcher-${SFX_ARCH}.map
          -P ${PROJECT_SOURCE_DIR}/cmake/check-pseudo-relocs.cmake
  VERBATIM)

# x64: the function table loses its entries for leaf functions (cmake/stub-pdata.py says
# why the unwinder reads the same without them), some 1.5 KB.
if(SFX_ARCH STREQUAL "x64")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET launcher POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/stub-pdata.py
            $<TARGET_FILE:launcher>
    VERBATIM)
endif()

# DLLs the stub imports are loaded from System32 only (LOAD_LIBRARY_SEARCH_SYSTEM32 in the
# load configuration), where the linker can write it; wWinMain restricts later loads.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--dependent-load-flag=0x800" SFX_HAVE_DEPENDENT_LOAD_FLAG)
if(SFX_HAVE_DEPENDENT_LOAD_FLAG)
  target_link_options(launcher PRIVATE -Wl,--dependent-load-flag=0x800)
endif()

# --- Resources ---------------------------------------------------------------------------
# The manifest goes in without its comments and the white space between its elements, which
# Windows reads past but the stub would carry (about 900 bytes). windres finds it through the
# include path.
set(manifest_source ${CMAKE_CURRENT_SOURCE_DIR}/entry/launcher.manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest_source})
file(READ ${manifest_source} manifest)
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" manifest "${manifest}")
string(REGEX REPLACE ">[ \t\r\n]+" ">" manifest "${manifest}")
string(REGEX REPLACE "[ \t\r\n]+" " " manifest "${manifest}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/entry/launcher.manifest
     CONTENT "${manifest}" @ONLY)
set_property(SOURCE entry/launcher.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_BINARY_DIR}/entry/launcher.manifest)
# The version resource's numbers and texts, from the project's version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/sfx_version.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/entry/sfx_version.h @ONLY)
target_include_directories(launcher PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/entry)
