# Installs the build into a scratch prefix and checks that the desktop
# program arrives with its desktop entry and icon, beside tabcli.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DSOURCE_DIR=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(wanted bin/TAB bin/tabcli share/applications/korvala-tab.desktop
    share/icons/hicolor/32x32/apps/korvala-tab.png)
if(EXISTS ${SOURCE_DIR}/cli/tabcli.1)
  list(APPEND wanted share/man/man1/tabcli.1)
endif()
foreach(f IN LISTS wanted)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/korvala-tab.desktop entry)
foreach(line "Type=Application" "Exec=TAB" "Icon=korvala-tab")
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
