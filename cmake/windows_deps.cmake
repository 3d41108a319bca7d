# What the Windows cross build takes from the Debian host: GoogleTest built
# from its source package with the cross compiler, and the header-only JSON
# library, whose host package config would put the host's /usr/include (and
# so glibc's headers) in front of mingw's.
set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
if(NOT EXISTS ${GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources at ${GOOGLETEST_SOURCE} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# It names its targets GTest::gtest and GTest::gtest_main itself.

find_path(NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_HOST_INCLUDE)
  message(FATAL_ERROR "no nlohmann/json.hpp on the host (apt-get install nlohmann-json3-dev)")
endif()
# Only that one folder, through a link, so that no other host header is seen.
set(json_only ${CMAKE_BINARY_DIR}/host-json/include)
file(MAKE_DIRECTORY ${json_only})
file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE}/nlohmann ${json_only}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${json_only})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
