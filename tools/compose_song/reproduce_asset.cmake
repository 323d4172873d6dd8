# Runs the composer into the build folder and compares its output with the committed module.
execute_process(COMMAND ${COMPOSER} ${OUTPUT} RESULT_VARIABLE composed)
if(NOT composed EQUAL 0)
  message(FATAL_ERROR "compose_song failed: ${composed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}; rerun compose_song and commit the module")
endif()
