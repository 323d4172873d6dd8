# Installs the build into a scratch prefix and checks the layout a system expects: the programs
# in bin/ answering --version, the song in share/mirkalon, the manual pages, the desktop entry,
# every icon size and the AppStream metadata.
#   cmake -DBUILD=build-folder -DPREFIX=scratch-prefix -DVERSION=x.y -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE code
                OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install (exit ${code}): ${said}")
endif()
set(expected bin/mirkalon bin/velmor share/mirkalon/mirkalon.dat share/man/man6/mirkalon.6.gz
    share/man/man1/velmor.1.gz share/applications/org.mirkalon.mirkalon.desktop
    share/metainfo/org.mirkalon.mirkalon.metainfo.xml share/doc/mirkalon/copyright share/doc/mirkalon/changelog.gz)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/mirkalon.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "cmake --install put no ${path} in the prefix")
  endif()
endforeach()
foreach(program mirkalon velmor)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version RESULT_VARIABLE code OUTPUT_VARIABLE said)
  if(NOT code EQUAL 0 OR NOT said STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version (exit ${code}): ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
