# The Debian packages, one for each install part: korvala (korvala and
# tabcli, their manual pages, the shell completion) and korvala-desktop (TAB,
# its manual page, desktop entry and icon), which depends on korvala. The
# command line needs no Qt, so a server can have it without the GUI stack.
# Manual pages are compressed, as man expects them in /usr/share/man; each
# package has its own copyright file and changelog. Included from the top
# level when TAB_PACKAGE is on; scripts/package.sh builds both.

find_program(GZIP_PROGRAM gzip REQUIRED)
set(TAB_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${TAB_PACKAGE_STAGE})
set(TAB_DESKTOP_PACKAGE_NAME ${TAB_PACKAGE_NAME}-desktop)

# gzip -n: no name or time stamp in the archive, so the package is the same
# for the same sources.
function(tab_compressed_file source target)
  add_custom_command(OUTPUT ${TAB_PACKAGE_STAGE}/${target}
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${TAB_PACKAGE_STAGE}/${target}
    DEPENDS ${source} VERBATIM)
  set(TAB_PACKAGE_COMPRESSED ${TAB_PACKAGE_COMPRESSED} ${TAB_PACKAGE_STAGE}/${target} PARENT_SCOPE)
endfunction()

set(TAB_PACKAGE_COMPRESSED "")
foreach(entry IN LISTS TAB_MAN_PAGES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 component)
  get_filename_component(name ${page} NAME)
  tab_compressed_file(${page} ${name}.gz)
  install(FILES ${TAB_PACKAGE_STAGE}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endforeach()
# Native packages: the changelog is changelog.gz.
tab_compressed_file(${CMAKE_CURRENT_LIST_DIR}/changelog changelog.gz)
add_custom_target(package_files ALL DEPENDS ${TAB_PACKAGE_COMPRESSED})

if(TARGET korvala)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvala.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvala
          COMPONENT ${TAB_CLI_COMPONENT})
endif()

set(packages ${TAB_PACKAGE_NAME})
set(components ${TAB_CLI_COMPONENT})
if(TARGET TAB)
  list(APPEND packages ${TAB_DESKTOP_PACKAGE_NAME})
  list(APPEND components ${TAB_DESKTOP_COMPONENT})
endif()
foreach(package component IN ZIP_LISTS packages components)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${TAB_PACKAGE_STAGE}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
          DESTINATION ${doc_dir} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${package}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_PACKAGE_NAME ${TAB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's libraries, worked out from its own programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_CONTACT "KORVALA developers <korvala@users.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${TAB_PACKAGE_NAME})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${TAB_DESKTOP_PACKAGE_NAME})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "${TAB_PACKAGE_NAME} (= ${PROJECT_VERSION})")
# The first line is the summary; CPack indents the rest as the control file
# wants it, "." standing for an empty line.
set(CPACK_DEBIAN_CLI_DESCRIPTION "turn MIDI files into guitar tablature
Give it a song as a Standard MIDI File, exported from a score or tab editor
or downloaded, and get tab you can read, print, post or open in a score
editor: the notes of each track laid out on the six strings, with chord
names, a fingering a hand can play, any tuning and a capo.
.
korvala writes standard ASCII tab, JSON for scripts and MusicXML for score
editors, and converts whole folders at once. tabcli writes the classic
tablature report. Both are command-line programs with no graphical
libraries; korvala-desktop adds the desktop program.")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "desktop program to view, edit and print guitar tablature
TAB opens a Standard MIDI File and shows its classic tablature report,
the whole report or one track at a time, to edit, save as a .tab file and
print, with its options kept in .cfg files. It is the desktop companion of
the command-line programs korvala and tabcli, from the korvala package.")
include(CPack)
