# Debian's header-only JSON library in the wasm build. Its headers are read
# after emscripten's own, so the host's libc headers never shadow them.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_COMPILE_OPTIONS "-idirafter;/usr/include")
endif()
