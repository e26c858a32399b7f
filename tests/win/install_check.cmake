# Installs the build into a scratch prefix and checks that the desktop
# program arrives with its desktop entry and icon, beside tabcli; then the
# command-line part alone, without it.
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

# The command-line part alone, as its package holds it: korvala and tabcli
# with their pages, nothing of the desktop program.
set(cli_prefix ${PREFIX}-cli)
file(REMOVE_RECURSE ${cli_prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${cli_prefix} --component cli
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install of the cli part failed: ${rc}")
endif()
foreach(f bin/korvala bin/tabcli share/man/man1/korvala.1 share/man/man1/tabcli.1)
  if(NOT EXISTS ${cli_prefix}/${f})
    message(FATAL_ERROR "not in the cli part: ${f}")
  endif()
endforeach()
foreach(f bin/TAB share/man/man1/TAB.1 share/applications/korvala-tab.desktop
        share/icons/hicolor/32x32/apps/korvala-tab.png)
  if(EXISTS ${cli_prefix}/${f})
    message(FATAL_ERROR "the cli part holds the desktop program's ${f}")
  endif()
endforeach()
