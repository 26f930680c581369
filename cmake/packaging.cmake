# The install layout and the packages made from it by CPack.
#   Linux (native preset): bin/sfxpack, share/sfxpack/launcher-{x86,x64}.exe, the man page,
#     the CMake package in share/cmake/sfxpack, the README and the CMake example in
#     share/doc/sfxpack; `cpack` makes sfxpack_VERSION_amd64.deb.
#   Windows (x64 preset): sfxpack.exe, both stubs and README.txt in one folder, where
#     sfxpack.exe finds the stubs next to itself; `cpack` makes sfxpack-VERSION-win64.zip.
# Each preset builds one architecture's stub; a stub of another preset comes in as a cache
# variable (SFX_PACKAGE_STUB_X86, SFX_PACKAGE_STUB_X64) and installing fails, naming the
# variable, when that file is missing.
include(GNUInstallDirs)

if(SFX_WINDOWS)
  set(sfx_bin_dir .)
  set(sfx_stub_dir .)
else()
  set(sfx_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(sfx_stub_dir ${CMAKE_INSTALL_DATADIR}/sfxpack)
endif()

install(TARGETS sfxpack RUNTIME DESTINATION ${sfx_bin_dir})

foreach(arch x86 x64)
  string(TOUPPER ${arch} ARCH)
  if(SFX_WINDOWS AND arch STREQUAL SFX_ARCH)
    install(PROGRAMS $<TARGET_FILE:launcher> DESTINATION ${sfx_stub_dir})
    continue()
  endif()
  set(SFX_PACKAGE_STUB_${ARCH} "" CACHE FILEPATH
      "launcher-${arch}.exe for the packages (the ${arch} preset's build/${arch}/src)")
  set(stub "${SFX_PACKAGE_STUB_${ARCH}}")
  install(CODE "
    if(NOT EXISTS \"${stub}\" OR IS_DIRECTORY \"${stub}\")
      message(FATAL_ERROR \"the ${arch} stub for the install is missing: SFX_PACKAGE_STUB_${ARCH}=\"
                          \"'${stub}'; build the ${arch} preset first, or set the variable\")
    endif()")
  if(SFX_WINDOWS)
    install(PROGRAMS "${stub}" DESTINATION ${sfx_stub_dir} RENAME launcher-${arch}.exe)
  else()
    # Data for sfxpack to copy, not programs to run on Linux.
    install(FILES "${stub}" DESTINATION ${sfx_stub_dir} RENAME launcher-${arch}.exe)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME sfxpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sfx developers")
set(CPACK_PACKAGE_CONTACT "sfx maintainers <maintainers@users.noreply.c-seed-5190352d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packs a folder into a self-extracting Windows setup launcher")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(SFX_WINDOWS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION .
          RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  if(SFX_ARCH STREQUAL x64)
    set(sfx_package_file sfxpack-${PROJECT_VERSION}-win64.zip)
  else()
    set(sfx_package_file sfxpack-${PROJECT_VERSION}-win32.zip)
  endif()
  string(REPLACE ".zip" "" CPACK_PACKAGE_FILE_NAME ${sfx_package_file})
else()
  # The man page is help2man's reading of `sfxpack --help` and `--version`: one source.
  find_program(SFX_HELP2MAN help2man)
  if(NOT SFX_HELP2MAN)
    message(FATAL_ERROR "help2man not found (tools/setup.sh installs it)")
  endif()
  # Its examples are set as blocks afterwards (tools/man-examples.py).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(man ${CMAKE_BINARY_DIR}/man/sfxpack.1)
  add_custom_command(
    OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${SFX_HELP2MAN} --no-info --no-discard-stderr
            --name "pack a folder into a self-extracting Windows setup" --section 1
            --output ${man} $<TARGET_FILE:sfxpack>
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/man-examples.py ${man}
    COMMAND gzip -9nf ${man}
    DEPENDS sfxpack ${PROJECT_SOURCE_DIR}/tools/man-examples.py
    COMMENT "Making the man page from sfxpack --help")
  add_custom_target(sfxpack_man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The CMake package: find_package(sfxpack) finds it in share/cmake/sfxpack, where every
  # path it names is relative to itself.
  include(CMakePackageConfigHelpers)
  set(sfx_cmake_dir ${CMAKE_INSTALL_DATADIR}/cmake/sfxpack)
  file(RELATIVE_PATH sfx_config_to_prefix /${sfx_cmake_dir} /)
  set(sfx_cmake_build ${CMAKE_BINARY_DIR}/cmake-package)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/sfxpack-config.cmake.in
                 ${sfx_cmake_build}/sfxpack-config.cmake @ONLY)
  write_basic_package_version_file(${sfx_cmake_build}/sfxpack-config-version.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion
                                   ARCH_INDEPENDENT)
  install(FILES ${sfx_cmake_build}/sfxpack-config.cmake
                ${sfx_cmake_build}/sfxpack-config-version.cmake
                ${PROJECT_SOURCE_DIR}/cmake/package/sfxpack-cpack.cmake
          DESTINATION ${sfx_cmake_dir})

  # Debian's own documents of a package: its copyright and its changelog.
  # Dated SOURCE_DATE_EPOCH when it is set, like the rest of a reproducible build.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
  file(WRITE ${changelog}
       "sfxpack (${PROJECT_VERSION}) stable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
  add_custom_command(OUTPUT ${changelog}.gz COMMAND gzip -9nkf ${changelog}
                     DEPENDS ${changelog} ${CMAKE_CURRENT_LIST_FILE})
  add_custom_target(sfxpack_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sfxpack RENAME changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sfxpack)

  # The user's guide is the README, compressed as Debian keeps a package's longer documents;
  # the CMake project it walks through comes beside it as an example to copy.
  set(readme ${CMAKE_BINARY_DIR}/packaging/README.md)
  add_custom_command(OUTPUT ${readme}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${readme}
                     COMMAND gzip -9nf ${readme}
                     DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  add_custom_target(sfxpack_readme ALL DEPENDS ${readme}.gz)
  install(FILES ${readme}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sfxpack)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/cmake/CMakeLists.txt
                ${PROJECT_SOURCE_DIR}/examples/cmake/hello.c
                ${PROJECT_SOURCE_DIR}/examples/cmake/mingw-w64.cmake
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sfxpack/examples/cmake)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sfxpack_VERSION_amd64.deb
  set(sfx_package_file sfxpack_${PROJECT_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libc6, libstdc++6, zlib1g as linked
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, wine")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The extended description; the summary above is its first line.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "sfxpack turns a folder, or an existing .zip archive, and a launcher stub\n"
         "into one Setup.exe for Windows that unpacks itself into a fresh folder,\n"
         "starts the setup program and removes the folder again. Both launcher stubs\n"
         "(x86 and x64) come with the package: packing needs neither Windows nor a\n"
         "cross compiler.")
endif()

include(CPack)
add_subdirectory(tests/packaging)
