# The host's rooms that need nothing but the system and softgl: core/ and
# command_line/. The program builds on them, and so does the page, which has no SDL,
# X11 or libpng. Each room compiles through its own layer (scripts/layers.txt), so
# its code sees only the rooms and folders below it.
set(LUMITRAIL_HOST ${CMAKE_CURRENT_LIST_DIR})
# lumitrail_host_room(ROOM SOURCE...): the sources of host/ROOM/ as the object
# library lumitrail_host_ROOM.
function(lumitrail_host_room room)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND ${LUMITRAIL_HOST}/${room}/)
  add_library(lumitrail_host_${room} OBJECT ${sources})
  target_link_libraries(lumitrail_host_${room} PRIVATE lumitrail_layer_host_${room} softgl lumitrail_system)
endfunction()

# What differs between systems (files, the settings' path and lock) is in a file per
# system beside the shared one.
if(WIN32)
  set(host_system win32)
else()
  set(host_system posix)
endif()
lumitrail_host_room(core animation.cpp files.cpp files_${host_system}.cpp open_module.cpp published.cpp session.cpp)
target_compile_definitions(lumitrail_host_core PRIVATE
  LUMITRAIL_MODULES_FROM_BIN="${LUMITRAIL_MODULES_FROM_BIN}" LUMITRAIL_DATA_FROM_BIN="${LUMITRAIL_DATA_FROM_BIN}")
lumitrail_host_room(command_line command_line.cpp options.cpp user_settings.cpp user_settings_${host_system}.cpp)
target_compile_definitions(lumitrail_host_command_line PRIVATE LUMITRAIL_VERSION="${PROJECT_VERSION}")
add_library(lumitrail_host_portable STATIC
  $<TARGET_OBJECTS:lumitrail_host_core> $<TARGET_OBJECTS:lumitrail_host_command_line>)
target_link_libraries(lumitrail_host_portable PUBLIC softgl lumitrail_system)
if(WIN32)
  # BCryptGenRandom; SHGetKnownFolderPath and the memory it gives.
  target_link_libraries(lumitrail_host_portable PUBLIC bcrypt shell32 ole32)
endif()
