# The Debian package: the programs, their manual pages (compressed, as man
# expects them in /usr/share/man), the desktop entry and icon, the shell
# completion, the copyright file and the changelog. Included from the top
# level when TAB_PACKAGE is on; scripts/package.sh builds it.

find_program(GZIP_PROGRAM gzip REQUIRED)
set(TAB_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${TAB_PACKAGE_STAGE})

# gzip -n: no name or time stamp in the archive, so the package is the same
# for the same sources.
function(tab_compressed_file source target)
  add_custom_command(OUTPUT ${TAB_PACKAGE_STAGE}/${target}
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${TAB_PACKAGE_STAGE}/${target}
    DEPENDS ${source} VERBATIM)
  set(TAB_PACKAGE_COMPRESSED ${TAB_PACKAGE_COMPRESSED} ${TAB_PACKAGE_STAGE}/${target} PARENT_SCOPE)
endfunction()

set(TAB_PACKAGE_COMPRESSED "")
foreach(page IN LISTS TAB_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  tab_compressed_file(${page} ${name}.gz)
  install(FILES ${TAB_PACKAGE_STAGE}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# A native package: its changelog is changelog.gz.
tab_compressed_file(${CMAKE_CURRENT_LIST_DIR}/changelog changelog.gz)
add_custom_target(package_files ALL DEPENDS ${TAB_PACKAGE_COMPRESSED})

if(TARGET korvala)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvala.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvala)
endif()

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TAB_PACKAGE_NAME})
install(FILES ${TAB_PACKAGE_STAGE}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TAB_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_CONTACT "KORVALA developers <korvala@users.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn MIDI files into guitar tablature")
# CPack puts the summary first and indents these lines as the control file
# wants them; "." stands for an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Give it a song as a Standard MIDI File, exported from a score or tab editor
or downloaded, and get tab you can read, print, post or open in a score
editor: the notes of each track laid out on the six strings, with chord
names, a fingering a hand can play, any tuning and a capo.
.
korvala writes standard ASCII tab, JSON for scripts and MusicXML for score
editors, and converts whole folders at once. tabcli writes the classic
tablature report, and TAB is a desktop program to open, view, edit, save
and print it.")
include(CPack)
