# Repaints the pictures into OUT and fails unless they match the committed ones in ASSETS byte
# for byte.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${PAINTER} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "paint_pictures failed (${rc})")
endif()
foreach(name title.png background.png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${ASSETS}/${name} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${ASSETS}/${name} differs from what paint_pictures paints; run the repaint_assets target and commit")
  endif()
endforeach()
