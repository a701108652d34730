# The layers of scripts/layers.txt as targets. Every folder compiles with an include
# root of its own, a folder of the build tree holding one link, to the source folder
# itself; lumitrail_layer_<folder> gives that root and, through its links, the roots of
# the folders below it. A folder's targets link their layer's target privately, so
# they pass no include folders on, and an include of a folder that is not below fails
# to compile, whichever its spelling ("module/x.h" or <module/x.h>). An include
# relative to the including file ("../module/x.h") no include folder can refuse;
# scripts/test.sh checks the text for those. Headers a folder makes go under
# ${LUMITRAIL_GENERATED}/<folder>/<folder>/, a second root of its layer. A room of a
# folder (host/core) is a layer of its own, lumitrail_layer_host_core, whose root holds
# host/core alone.
set(LUMITRAIL_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(generating module prefs)  # module/version.h, prefs/Lumitrail_btd_strings.h
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/layers.txt layer_lines REGEX "^[a-z_/]+:")
foreach(line IN LISTS layer_lines)
  string(REGEX MATCH "^([a-z_/]+):(.*)$" matched "${line}")
  set(layer ${CMAKE_MATCH_1})
  separate_arguments(below UNIX_COMMAND "${CMAKE_MATCH_2}")
  string(REPLACE "/" "_" name ${layer})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${layer} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(REMOVE ${root}/${layer})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  add_library(lumitrail_layer_${name} INTERFACE)
  target_include_directories(lumitrail_layer_${name} INTERFACE ${root})
  if(layer IN_LIST generating)
    target_include_directories(lumitrail_layer_${name} INTERFACE ${LUMITRAIL_GENERATED}/${layer})
  endif()
  foreach(other IN LISTS below)
    string(REPLACE "/" "_" other ${other})
    target_link_libraries(lumitrail_layer_${name} INTERFACE lumitrail_layer_${other})
  endforeach()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/layers.txt)

# tests/ and bench/ include everything, from the top of the source tree.
set(LUMITRAIL_ALL_INCLUDES ${CMAKE_SOURCE_DIR})
foreach(layer IN LISTS generating)
  list(APPEND LUMITRAIL_ALL_INCLUDES ${LUMITRAIL_GENERATED}/${layer})
endforeach()
