# Checks a manual page made by the build: groff renders it without a warning (-ww), and lexgrog,
# which mandb uses to index pages, reads its NAME line.
#   cmake -DPAGE=path/to/page.N -P check_man_page.cmake
find_program(GROFF groff)
find_program(LEXGROG lexgrog)
if(NOT GROFF OR NOT LEXGROG)
  message(FATAL_ERROR "groff and lexgrog are needed (apt-get install groff-base man-db)")
endif()
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE} RESULT_VARIABLE code ERROR_VARIABLE warnings)
if(NOT code EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (exit ${code}):\n${warnings}")
endif()
execute_process(COMMAND ${LEXGROG} ${PAGE} RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT code EQUAL 0 OR NOT said MATCHES "\"(mirkalon|velmor) - ")
  message(FATAL_ERROR "lexgrog on ${PAGE} (exit ${code}): ${said}")
endif()
