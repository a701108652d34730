# The preferences and localisation part of the module. Its English texts come from the
# catalog description, through a table that the catalog compiler writes.
set(LUMITRAIL_STRINGS_HEADER ${CMAKE_BINARY_DIR}/generated/catalogs/Lumitrail_btd_strings.h)
add_custom_command(OUTPUT ${LUMITRAIL_STRINGS_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/catalogs
  COMMAND lumicat header ${CMAKE_SOURCE_DIR}/catalogs/Lumitrail_btd.cd ${LUMITRAIL_STRINGS_HEADER}
  DEPENDS lumicat ${CMAKE_SOURCE_DIR}/catalogs/Lumitrail_btd.cd
  COMMENT "Making the built-in string table")
target_sources(lumitrail_core PRIVATE
  ${CMAKE_SOURCE_DIR}/prefs/items.cpp
  ${CMAKE_SOURCE_DIR}/prefs/strings.cpp
  ${CMAKE_SOURCE_DIR}/prefs/swatches.cpp
  ${CMAKE_SOURCE_DIR}/prefs/translation_check.cpp
  ${LUMITRAIL_STRINGS_HEADER})
target_include_directories(lumitrail_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
