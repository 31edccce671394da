# CPack's External generator runs this: make-archive.sh makes the archive
# and the debug archive, which CPack then copies to its output folder.
execute_process(COMMAND ${CPACK_ORVANE_ARCHIVE_COMMAND} ${CPACK_TOPLEVEL_DIRECTORY} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-archive.sh failed")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz
                                  ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.tar.gz)
