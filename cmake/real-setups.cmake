# Real setup programs made here by the tools that make them for users: an NSIS installer
# (makensis) and Windows Installer packages (wixl), from tests/packer/setup_kind/. The packer's
# tests tell their kinds; the e2e tests run them through Setup.exe.

find_program(SFX_MAKENSIS makensis)
find_program(SFX_WIXL wixl)
if(NOT SFX_MAKENSIS OR NOT SFX_WIXL)
  message(FATAL_ERROR "makensis and wixl not found: install nsis and wixl (tools/setup.sh)")
endif()

# Adds the rules that make nsis-setup.exe and product.msi, refused.msi and reboot.msi in dir;
# their paths are appended to the list files_var.
function(sfx_real_setups dir files_var)
  set(src ${PROJECT_SOURCE_DIR}/tests/packer/setup_kind)
  add_custom_command(
    OUTPUT ${dir}/nsis-setup.exe
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${SFX_MAKENSIS} -V2 -DOUTFILE=${dir}/nsis-setup.exe ${src}/nsis-setup.nsi
    DEPENDS ${src}/nsis-setup.nsi
    COMMENT "Making a real NSIS installer with makensis")
  set(files ${${files_var}} ${dir}/nsis-setup.exe)
  foreach(package product refused reboot)
    add_custom_command(
      OUTPUT ${dir}/${package}.msi
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${SFX_WIXL} -o ${dir}/${package}.msi ${package}.wxs
      WORKING_DIRECTORY ${src}
      DEPENDS ${src}/${package}.wxs ${src}/payload.txt
      COMMENT "Making the Windows Installer package ${package}.msi with wixl")
    list(APPEND files ${dir}/${package}.msi)
  endforeach()
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()
