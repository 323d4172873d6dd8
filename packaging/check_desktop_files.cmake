# Validates the desktop entry (desktop-file-validate) and the AppStream metadata (appstreamcli,
# without the network), as a software centre would read them.
#   cmake -DDESKTOP=... -DMETAINFO=... -P check_desktop_files.cmake
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
  message(FATAL_ERROR "desktop-file-validate and appstreamcli are needed (apt-get install desktop-file-utils appstream)")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${DESKTOP} RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT code EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${DESKTOP} (exit ${code}):\n${said}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${METAINFO} RESULT_VARIABLE code
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate ${METAINFO} (exit ${code}):\n${said}")
endif()
