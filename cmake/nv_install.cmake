# What `cmake --install` puts under the prefix (DESTDIR honoured): the
# program, its manual page, its bash completion, the README with the picture it shows
# (docs/screen.svg, beside it as in the source tree, so the README's link
# holds in the installed copy too) and the JSON Schema of the run record
# (share/norvakel/record.schema.json). The Debian package takes the same
# files, the manual page compressed as Debian wants it, plus the copyright
# and changelog files of a Debian package's doc directory.
set(NV_DOC_DIR ${CMAKE_INSTALL_DOCDIR})  # share/doc/norvakel

install(TARGETS norvakel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The README and the manual page name the schema where the install puts it,
# under the prefix given at install time (cmake --install --prefix).
install(CODE "
  set(NV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(NV_SOURCES \"${NV_MAN_PAGE}\")
  set(NV_DESTINATIONS \"${CMAKE_INSTALL_MANDIR}/man1\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/nv_install_schema_path.cmake\")"
  COMPONENT man)
install(CODE "
  set(NV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(NV_SOURCES \"${CMAKE_SOURCE_DIR}/README.md\")
  set(NV_DESTINATIONS \"${NV_DOC_DIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/nv_install_schema_path.cmake\")"
  COMPONENT program)
# Bash completion, where bash-completion looks for it under the prefix
# (/usr/share/bash-completion/completions for the package).
install(FILES packaging/bash-completion/norvakel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)
install(FILES docs/screen.svg DESTINATION ${NV_DOC_DIR}/docs COMPONENT program)
install(FILES docs/record.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/norvakel
        COMPONENT program)

# Only for the package (a plain install leaves them out).
install(FILES ${NV_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/copyright ${NV_CHANGELOG_GZ} DESTINATION ${NV_DOC_DIR}
        COMPONENT deb EXCLUDE_FROM_ALL)

# cpack -G DEB: one package of the program, its README, the compressed
# manual page and the Debian doc files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvakel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Norvakel developers <norvakel@users.noreply.github.com>")
set(CPACK_COMPONENTS_ALL program deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is the project's description; this is the extended part.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Norvakel deletes the files that match DOS file specifications such as
*.BAK, in one directory or a whole tree, on host directories and FAT disk
images mounted as DOS drives. It can clean each file first: overwrite every
byte with 0xFE and cut it to length 0, so that an undelete tool finds
nothing to bring back. It asks before deleting, has a fake mode that shows
every step and changes nothing, and can write a log.")
include(CPack)
