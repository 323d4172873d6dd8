# The browser build: Debian's emscripten, C++ compiled to WebAssembly with its own exceptions
# (the program ends by throwing), for web/CMakeLists.txt.
#   cmake -S web -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/web-toolchain.cmake -DMIRKALON_NATIVE_TOOLS=DIR
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
