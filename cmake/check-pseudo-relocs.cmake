# Fails when a linked Windows image's pseudo-relocation list is not empty, read from the
# link's map:  cmake -DMAP=launcher-x86.map -P check-pseudo-relocs.cmake
# The list holds the places where data imported from a DLL without dllimport is patched at
# start. runtime_trims.cpp's relocator handles only an empty list (a program with entries
# stops before it runs), so the stub's link checks it here, not a user's run.
if(NOT DEFINED MAP OR NOT EXISTS "${MAP}")
  message(FATAL_ERROR "check-pseudo-relocs: no map file \"${MAP}\" (give -DMAP=file)")
endif()
# The linker's script sets the list's ends: "0x0041a020  __RUNTIME_PSEUDO_RELOC_LIST__ = ...".
file(STRINGS "${MAP}" ends REGEX "[ \t]__RUNTIME_PSEUDO_RELOC_LIST(_END)?__ = ")
set(start "")
set(end "")
foreach(line IN LISTS ends)
  if(line MATCHES "^[ \t]*0x([0-9a-fA-F]+)[ \t]+__RUNTIME_PSEUDO_RELOC_LIST(_END)?__ = ")
    if(CMAKE_MATCH_2)
      set(end ${CMAKE_MATCH_1})
    else()
      set(start ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(start STREQUAL "" OR end STREQUAL "")
  message(FATAL_ERROR "check-pseudo-relocs: ${MAP} gives no address for both ends of "
                      "__RUNTIME_PSEUDO_RELOC_LIST__ (is it a mingw-w64 link's map?)")
endif()
math(EXPR bytes "0x${end} - 0x${start}")
if(NOT bytes EQUAL 0)
  # On one line (an error's text is wrapped): the reason, as a reader greps for it.
  message(NOTICE "${MAP}: the pseudo-relocation list holds ${bytes} bytes")
  message(FATAL_ERROR
    "Data is imported from a DLL without __declspec(dllimport), and runtime_trims.cpp's "
    "relocator stops such a program at start. Declare that data dllimport (the map's "
    ".refptr and __imp_ lines name it).")
endif()
