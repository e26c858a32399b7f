# pugixml for the wasm build, compiled from Debian's source package, which
# scripts/web.sh fetches into TAB_PUGIXML_SOURCE: Debian's own library is
# built for the host, not for WebAssembly.
if(NOT TARGET pugixml::pugixml)
  if(NOT EXISTS "${TAB_PUGIXML_SOURCE}/pugixml.cpp")
    message(FATAL_ERROR "No pugixml source at '${TAB_PUGIXML_SOURCE}': scripts/web.sh fetches it")
  endif()
  add_library(tab_pugixml STATIC ${TAB_PUGIXML_SOURCE}/pugixml.cpp)
  target_include_directories(tab_pugixml SYSTEM PUBLIC ${TAB_PUGIXML_SOURCE})
  add_library(pugixml::pugixml ALIAS tab_pugixml)
endif()
