# Part of the install: the hack's link to the program and the desktop entries, made
# for the prefix being installed to. Given source_dir, binary_dir, app_id and the
# bindir, datadir and hackdir folders (relative ones under the prefix).
function(full_path folder out)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()
full_path("${bindir}" LUMITRAIL_BINDIR)
full_path("${datadir}" data)
full_path("${hackdir}" hacks)
# mate-screensaver and xfce4-screensaver run only programs in their own folder or in
# XScreenSaver's hack folders: the screen-saver entry names the hack.
set(LUMITRAIL_HACKDIR "${hacks}")

# A relative link, so that the install can be moved (and packaged) as a whole.
file(RELATIVE_PATH target "${hacks}" "${LUMITRAIL_BINDIR}/lumitrail")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${hacks}")
file(CREATE_LINK "${target}" "$ENV{DESTDIR}${hacks}/lumitrail" SYMBOLIC)
message(STATUS "Installing: $ENV{DESTDIR}${hacks}/lumitrail -> ${target}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${hacks}/lumitrail")

foreach(entry "lumitrail-saver;applications/screensavers/lumitrail.desktop"
              "lumitrail-window;applications/${app_id}.desktop")
  list(GET entry 0 source)
  list(GET entry 1 destination)
  configure_file("${source_dir}/install/${source}.desktop.in" "${binary_dir}/desktop/${destination}" @ONLY)
  get_filename_component(folder "${data}/${destination}" DIRECTORY)
  file(INSTALL "${binary_dir}/desktop/${destination}" DESTINATION "${folder}")
endforeach()
