# What an install holds, where XScreenSaver finds it, the uninstall target and the
# Debian package.
#
#   <bindir>/lumitrail                     the program (one copy; the hack is a link to it)
#   <libdir>/lumitrail/Lumitrail.btd       the module
#   <datadir>/lumitrail/catalogs/...       the translations
#   <hackdir>/lumitrail -> <bindir>/lumitrail
#   <configdir>/lumitrail.xml              XScreenSaver's settings file for the hack
#   <datadir>/applications/...             the launcher and the screen-saver entry
#   man page, bash completion, AppStream metainfo, licence
#
# A relative folder is under the install prefix, an absolute one is used as it is.

# XScreenSaver reads hacks and their settings files from folders of its own
# (Debian: /usr/libexec/xscreensaver and /usr/share/xscreensaver/config), whatever
# the prefix of other programs. The defaults are those of the XScreenSaver on this
# machine, else the same folders under the prefix.
find_program(LUMITRAIL_XSCREENSAVER_PROGRAM xscreensaver DOC "XScreenSaver, whose folders the hack goes into")
mark_as_advanced(LUMITRAIL_XSCREENSAVER_PROGRAM)
set(hackdir_default ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
set(configdir_default ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
if(LUMITRAIL_XSCREENSAVER_PROGRAM)
  get_filename_component(saver_prefix ${LUMITRAIL_XSCREENSAVER_PROGRAM} DIRECTORY)
  get_filename_component(saver_prefix ${saver_prefix} DIRECTORY)
  foreach(folder libexec/xscreensaver lib/xscreensaver)
    if(IS_DIRECTORY ${saver_prefix}/${folder})
      set(hackdir_default ${saver_prefix}/${folder})
      break()
    endif()
  endforeach()
  if(IS_DIRECTORY ${saver_prefix}/share/xscreensaver/config)
    set(configdir_default ${saver_prefix}/share/xscreensaver/config)
  endif()
endif()
# Under the prefix they follow it (cmake --install --prefix, packages).
foreach(default hackdir_default configdir_default)
  string(FIND "${${default}}/" "${CMAKE_INSTALL_PREFIX}/" at)
  if(at EQUAL 0)
    file(RELATIVE_PATH ${default} ${CMAKE_INSTALL_PREFIX} ${${default}})
  endif()
endforeach()
# STRING, not PATH: CMake would make a relative value given with -D absolute against
# the folder cmake was started in, and install the hack there.
set(LUMITRAIL_XSCREENSAVER_HACKDIR ${hackdir_default} CACHE STRING "Where XScreenSaver runs hacks from (relative: under the prefix)")
set(LUMITRAIL_XSCREENSAVER_CONFIGDIR ${configdir_default} CACHE STRING "Where XScreenSaver reads hacks' settings files (relative: under the prefix)")
message(STATUS "XScreenSaver hack folder: ${LUMITRAIL_XSCREENSAVER_HACKDIR}, settings files: ${LUMITRAIL_XSCREENSAVER_CONFIGDIR}")

# The man page and the metainfo with the project's version and release date (the man
# page's as "December 2026").
if(NOT LUMITRAIL_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([01][0-9])-[0-3][0-9]$")
  message(FATAL_ERROR "LUMITRAIL_RELEASE_DATE ${LUMITRAIL_RELEASE_DATE} is not a date YYYY-MM-DD")
endif()
math(EXPR release_month "${CMAKE_MATCH_2} - 1")
set(months January February March April May June July August September October November December)
list(GET months ${release_month} release_month)
set(LUMITRAIL_RELEASE_MONTH "${release_month} ${CMAKE_MATCH_1}")
set(app_id org.lumitrail.Lumitrail)
configure_file(${CMAKE_SOURCE_DIR}/install/lumitrail.6 ${CMAKE_BINARY_DIR}/lumitrail.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/install/${app_id}.metainfo.xml ${CMAKE_BINARY_DIR}/${app_id}.metainfo.xml @ONLY)
install(TARGETS lumitrail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lumitrail_btd LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lumitrail)
install(FILES ${CMAKE_BINARY_DIR}/lumitrail.xml DESTINATION ${LUMITRAIL_XSCREENSAVER_CONFIGDIR})
install(FILES ${CMAKE_BINARY_DIR}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/install/lumitrail.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME lumitrail)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumitrail RENAME copyright)
# Debian wants manual pages compressed, without a time stamp.
set(man_page ${CMAKE_BINARY_DIR}/lumitrail.6.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/lumitrail.6 > ${man_page}
  DEPENDS ${CMAKE_BINARY_DIR}/lumitrail.6)
add_custom_target(lumitrail_man ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The hack link and the desktop entries depend on the prefix of the install itself
# (cmake --install --prefix P), so they are made when installing.
install(CODE "
  set(source_dir \"${CMAKE_SOURCE_DIR}\")
  set(binary_dir \"${CMAKE_BINARY_DIR}\")
  set(app_id ${app_id})
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(datadir \"${CMAKE_INSTALL_DATADIR}\")
  set(hackdir \"${LUMITRAIL_XSCREENSAVER_HACKDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_links.cmake)

# `cmake --build build --target uninstall` removes what the last install put in place.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files")

# cpack -G DEB (scripts/package.sh): lumitrail_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME lumitrail)
set(CPACK_PACKAGE_VENDOR "The Lumitrail developers")
set(CPACK_PACKAGE_CONTACT "Lumitrail developers <lumitrail@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver: trains of shapes on wave paths, fading away")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Lumitrail draws up to 300 trains of shapes (circles, triangles, squares,\n"
  "hexagons, stars, ribbons) that wander over the screen on smooth wave paths,\n"
  "coloured by one of seven colour schemes, and fade into the background.\n"
  "It runs as an XScreenSaver hack, in a window, or renders pictures and videos.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, ffmpeg")
include(CPack)
