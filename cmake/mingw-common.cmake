# Shared part of the two mingw-w64 toolchain files; MINGW_TRIPLE is set by the includer.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model: no winpthread DLL to carry, and nothing of ours needs std::thread.
# Debian installs both models; take the win32 compilers by name where they are there.
if(EXISTS /usr/bin/${MINGW_TRIPLE}-g++-win32)
  set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-win32)
  set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-win32)
else()
  set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++)
endif()
# The compilers' names end in "-win32", so CMake cannot derive the binutils prefix itself.
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${MINGW_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${MINGW_TRIPLE}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything the executables need is linked in, so they import only system DLLs and run
# under Wine without any DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run the cross-built programs under Wine, in the project's own prefix
# (tools/wine-run.sh sets it up on first use).
get_filename_component(_sfx_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_sfx_root}/tools/wine-run.sh)
