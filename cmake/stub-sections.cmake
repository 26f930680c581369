# The stub's linker script: the linker's own default, with the small writable sections
# (.tls, 8 bytes, and .CRT, 48) moved into .data. Each section of a PE file takes whole
# 512-byte file blocks, so the two cost the stub 1,024 bytes of padding on their own. On x86
# it also leaves out the C runtime's unwind tables (below).
# Included by stub-link.cmake in the cross builds. Sets SFX_STUB_LINKER_SCRIPT.
#
# It leans on the linker's layout, so it is made from the linker's own script (ld --verbose)
# each configure, and configure fails, naming the piece, where that script no longer has
# the shape the edits below expect. How it was derived: the default script (GNU ld 2.40,
# i386pe and i386pep) has .data, then .CRT and .tls each in a block of their own; their
# contents are the same in .data, with their start and end symbols, and every section keeps
# its rights (all three are initialised, writable data). The TLS template (.tls) goes first,
# so _tls_start stays at its section's start, which SECREL32 offsets into TLS data need.
# tests/e2e/check_stub.py (stub_<arch>_pe) checks the stub has neither section left and its
# TLS directory's template at the start of .data; the e2e suites run the start code that
# walks .CRT's tables (C and C++ initialisation, TLS callbacks, termination).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                OUTPUT_VARIABLE _sfx_ld OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${_sfx_ld} --verbose OUTPUT_VARIABLE _sfx_ld_verbose
                RESULT_VARIABLE _sfx_ld_result)
if(NOT _sfx_ld_result EQUAL 0)
  message(FATAL_ERROR "${_sfx_ld} --verbose failed: the stub's linker script needs its default")
endif()
# The script is what lies between the two lines of '=' signs.
string(REGEX MATCH "\n=+\n(.*)\n=+\n" _sfx_match "${_sfx_ld_verbose}")
set(_sfx_script "${CMAKE_MATCH_1}")

function(_sfx_cut_block name out_body)
  # The output section NAME's statement, "  NAME BLOCK(__section_alignment__) :\n  {...}".
  string(REGEX MATCH "\n  ${name} BLOCK\\(__section_alignment__\\) :\n  {\n([^}]*)\n  }"
         block "${_sfx_script}")
  if(block STREQUAL "")
    message(FATAL_ERROR "The linker's default script has no ${name} of the expected shape: "
                        "re-derive cmake/stub-sections.cmake for this linker")
  endif()
  set(${out_body} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(REPLACE "${block}" "" script "${_sfx_script}")
  set(_sfx_script "${script}" PARENT_SCOPE)
endfunction()

function(_sfx_insert anchor text)
  # TEXT in front of ANCHOR, which the script holds once.
  string(FIND "${_sfx_script}" "${anchor}" at)
  string(FIND "${_sfx_script}" "${anchor}" last REVERSE)
  if(at EQUAL -1 OR NOT at EQUAL last)
    message(FATAL_ERROR "The linker's default script holds \"${anchor}\" ${at}/${last}: "
                        "re-derive cmake/stub-sections.cmake for this linker")
  endif()
  string(REPLACE "${anchor}" "${text}${anchor}" script "${_sfx_script}")
  set(_sfx_script "${script}" PARENT_SCOPE)
endfunction()

_sfx_cut_block("\\.CRT" _sfx_crt)
_sfx_cut_block("\\.tls" _sfx_tls)
_sfx_insert("    __data_start__ = . ;\n" "${_sfx_tls}\n")
# The script names .CRT$XC to $XT; others, such as the TLS initialisers' $XDA and $XDZ, are
# orphans that the default puts at .CRT's end by name: here they go after the rest, in the
# order of their names.
_sfx_insert("    __data_end__ = . ;\n" "${_sfx_crt}\n    KEEP (*(SORT(.CRT$*)))\n")

# On x86 the C runtime's unwind tables go too (1.2 KB): the C runtime's frames lie only
# below wWinMain and the stub's threads' entries, or around its start and exit code
# (constructors, TLS callbacks, exit handlers), where no handler sits above them. An
# exception that reaches them has no handler left in any case and ends in std::terminate,
# with or without their tables. crtbegin.o's and crtend.o's (the start and end of the
# registered tables) stay. x64's C runtime unwinds through Windows' own tables, kept.
# check_stub.py fails where the x86 map still places a C runtime object's .eh_frame.
if(SFX_ARCH STREQUAL "x86")
  string(CONCAT _sfx_discard "  /DISCARD/ :\n  {\n    *crt2u.o(.eh_frame*)\n"
         "    *libmingw32.a:(.eh_frame*)\n    *libmingwex.a:(.eh_frame*)\n"
         "    *libmsvcrt.a:(.eh_frame*)\n  }\n")
  _sfx_insert("  .eh_frame BLOCK(__section_alignment__) :\n" "${_sfx_discard}")
endif()

set(SFX_STUB_LINKER_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/launcher-${SFX_ARCH}.ld)
file(CONFIGURE OUTPUT ${SFX_STUB_LINKER_SCRIPT} CONTENT "${_sfx_script}\n" @ONLY)
set_property(TARGET launcher APPEND PROPERTY LINK_DEPENDS ${SFX_STUB_LINKER_SCRIPT})
