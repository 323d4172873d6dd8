# The browser build: Debian's emscripten, for the project with web/ on top. MIRKALON_WEB_ENGINE chooses how
# a run waits for the page and with it the exceptions (the program ends by throwing): jspi
# (the default) uses WebAssembly's own; binaryen's Asyncify cannot unwind through those, so the
# asyncify engine uses emscripten's JavaScript exceptions.
#   cmake -S . -B build-web/wasm -DCMAKE_TOOLCHAIN_FILE=cmake/web-toolchain.cmake -DMIRKALON_NATIVE_TOOLS=DIR
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIRKALON_WEB_ENGINE)
if(MIRKALON_WEB_ENGINE STREQUAL "asyncify")
  set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
else()
  set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
endif()
