# Run by `cmake --install` (and by cpack): installs the README and the
# manual page with the paths of the run record's schema and of the bash
# completion as this install puts them, under the prefix given at install
# time. The sources name the paths of the Debian package,
# /usr/share/norvakel/record.schema.json and
# /usr/share/bash-completion/completions/norvakel.
#
# Set before: NV_DATADIR (GNUInstallDirs' DATADIR, relative or absolute),
# NV_SOURCES and NV_DESTINATIONS (each file and the directory, relative to
# the prefix, it goes to).
set(nv_packaged "/usr/share/norvakel/record.schema.json")
set(nv_data "${NV_DATADIR}")
if(NOT IS_ABSOLUTE "${nv_data}")
  set(nv_data "${CMAKE_INSTALL_PREFIX}/${nv_data}")
endif()
set(nv_schema "${nv_data}/norvakel/record.schema.json")
foreach(nv_source nv_destination IN ZIP_LISTS NV_SOURCES NV_DESTINATIONS)
  if(NOT IS_ABSOLUTE "${nv_destination}")
    set(nv_destination "${CMAKE_INSTALL_PREFIX}/${nv_destination}")
  endif()
  get_filename_component(nv_name "${nv_source}" NAME)
  set(nv_target "$ENV{DESTDIR}${nv_destination}/${nv_name}")
  file(READ "${nv_source}" nv_text)
  string(FIND "${nv_text}" "${nv_packaged}" nv_at)
  if(nv_at EQUAL -1)
    message(FATAL_ERROR "${nv_source} no longer names ${nv_packaged}")
  endif()
  string(REPLACE "${nv_packaged}" "${nv_schema}" nv_text "${nv_text}")
  string(REPLACE "/usr/share/bash-completion/" "${nv_data}/bash-completion/" nv_text "${nv_text}")
  string(REPLACE "/usr/share/bash\\-completion/" "${nv_data}/bash\\-completion/" nv_text
         "${nv_text}")
  message(STATUS "Installing: ${nv_target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${nv_destination}")
  file(WRITE "${nv_target}" "${nv_text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${nv_target}")
endforeach()
