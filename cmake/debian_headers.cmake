# Header-only libraries for a cross build to Windows, taken from the build machine's Debian packages.
# The cross compiler must not see the build machine's /usr/include (its C library headers would replace
# MinGW's), so a folder of the build tree gets links to the few header trees needed, and nothing else:
# nlohmann/json, CLI11, Boost (Asio and Beast are header-only, Boost.System too since 1.69), and the
# four constant headers of the key table.
# GoogleTest is built from Debian's sources in /usr/src/googletest with the cross compiler.
set(ORV_DEBIAN_HEADERS ${PROJECT_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${ORV_DEBIAN_HEADERS})
foreach(tree nlohmann CLI boost)
  if(EXISTS /usr/include/${tree} AND NOT EXISTS ${ORV_DEBIAN_HEADERS}/${tree})
    file(CREATE_LINK /usr/include/${tree} ${ORV_DEBIAN_HEADERS}/${tree} SYMBOLIC)
  endif()
endforeach()
# The key table's constants: X keysyms and evdev key codes, plain #define lists.
foreach(header X11/keysym.h X11/keysymdef.h X11/XF86keysym.h linux/input-event-codes.h)
  if(EXISTS /usr/include/${header} AND NOT EXISTS ${ORV_DEBIAN_HEADERS}/${header})
    get_filename_component(folder ${ORV_DEBIAN_HEADERS}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK /usr/include/${header} ${ORV_DEBIAN_HEADERS}/${header} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${ORV_DEBIAN_HEADERS})

if(NOT EXISTS ${ORV_DEBIAN_HEADERS}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found in /usr/include (nlohmann-json3-dev)")
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORV_DEBIAN_HEADERS})

if(EXISTS ${ORV_DEBIAN_HEADERS}/boost/version.hpp)
  file(STRINGS ${ORV_DEBIAN_HEADERS}/boost/version.hpp boost_version_line REGEX "^#define BOOST_VERSION [0-9]+")
  string(REGEX REPLACE ".* ([0-9]+)$" "\\1" boost_version "${boost_version_line}")
  math(EXPR Boost_VERSION_MAJOR "${boost_version} / 100000")
  math(EXPR Boost_VERSION_MINOR "${boost_version} / 100 % 1000")
  if(boost_version GREATER_EQUAL 107400)
    add_library(Boost::headers INTERFACE IMPORTED)
    set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORV_DEBIAN_HEADERS})
    set(Boost_FOUND ON)
  endif()
endif()

if(ORV_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
