# Debian's header-only option parser in the wasm build. Its headers are read
# after emscripten's own, so the host's libc headers never shadow them.
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_COMPILE_OPTIONS "-idirafter;/usr/include")
endif()
