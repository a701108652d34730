# The host's code that needs nothing but the system and softgl: the loader, sessions,
# settings, items, files and option parsers. The program builds on it, and so does the
# page, which has no SDL, X11 or libpng.
add_library(lumitrail_host_portable STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/published.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/open_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line/user_settings.cpp
)
target_compile_definitions(lumitrail_host_portable PRIVATE
  LUMITRAIL_MODULES_FROM_BIN="${LUMITRAIL_MODULES_FROM_BIN}" LUMITRAIL_DATA_FROM_BIN="${LUMITRAIL_DATA_FROM_BIN}"
  LUMITRAIL_VERSION="${PROJECT_VERSION}")
target_link_libraries(lumitrail_host_portable PRIVATE lumitrail_layer_host PUBLIC softgl lumitrail_system)
