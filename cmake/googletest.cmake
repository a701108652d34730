# GoogleTest built from the sources Debian's libgtest-dev ships, for the builds whose
# tests cannot link the system's copy (the page, Windows).
set(LUMITRAIL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build's tests")
if(NOT EXISTS ${LUMITRAIL_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing: install libgtest-dev, "
                      "or configure with -DBUILD_TESTING=OFF to build without the tests")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${LUMITRAIL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
