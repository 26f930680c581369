# CPack's External generator script of the sfxpack package (sfxpack_use_cpack sets it): packs
# the tree CPack installed into its staging folder into one setup executable,
# CPACK_PACKAGE_FILE_NAME.exe in CPACK_PACKAGE_DIRECTORY, with the setup program
# CPACK_SFXPACK_RUN and the build options CPACK_SFXPACK_OPTIONS.
foreach(variable CPACK_SFXPACK_EXECUTABLE CPACK_SFXPACK_RUN CPACK_TEMPORARY_DIRECTORY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "sfxpack's CPack script: ${variable} is not set (call "
                        "sfxpack_use_cpack before include(CPack))")
  endif()
endforeach()
get_filename_component(tree "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}"
                       ABSOLUTE)
set(output "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
execute_process(
  COMMAND "${CPACK_SFXPACK_EXECUTABLE}" build --run "${CPACK_SFXPACK_RUN}" --out "${output}"
          ${CPACK_SFXPACK_OPTIONS} "${tree}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sfxpack build failed (${result}) packing ${tree}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${output}")
