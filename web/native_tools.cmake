# The programs that run at build time (png_embed, cp437_fontgen), for the browser build: taken
# from a native build, named by MIRKALON_NATIVE_TOOLS.
set(MIRKALON_NATIVE_TOOLS "" CACHE PATH "Folder holding the native png_embed and cp437_fontgen")
foreach(tool png_embed cp437_fontgen)
  find_program(${tool}_path ${tool} PATHS ${MIRKALON_NATIVE_TOOLS} NO_DEFAULT_PATH REQUIRED)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${${tool}_path})
endforeach()
