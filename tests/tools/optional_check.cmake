# Builds without the optional packages, as a packager or a library-only host would:
#  1. the library alone configures with nothing but the compiler, CMake and nlohmann/json (every other
#     package the project can use is hidden) and builds;
#  2. the tools configure with X11, pkg-config (libevdev) and Boost hidden, build, replay the squat example
#     as usual and say which parts are missing when asked for them.
# Arguments: SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, C_COMPILER.

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
# Unoptimised and without debug information (a build type with no flags of its own): the quickest
# build that still compiles every file with the project's warnings as errors.
set(common -G ${GENERATOR} -DCMAKE_BUILD_TYPE=None -DORV_WERROR=ON
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER})
set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON)

# 1. The library alone.
run_checked(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/library ${common} ${hidden}
  -DORV_BUILD_TOOLS=OFF -DORV_BUILD_TESTS=OFF -DORV_BUILD_FUZZ=OFF -DORV_BUILD_BENCH=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON)
run_checked(${CMAKE_COMMAND} --build ${WORK_DIR}/library --target orv-c)
if(EXISTS ${WORK_DIR}/library/host OR EXISTS ${WORK_DIR}/library/tools)
  message(FATAL_ERROR "a library-only configure set up the host side")
endif()

# 2. The tools without their optional back ends.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/tools ${common} ${hidden}
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_FUZZ=OFF -DORV_BUILD_BENCH=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE configure_out ERROR_VARIABLE configure_err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tools did not configure without the optional packages:\n${configure_out}\n${configure_err}")
endif()
foreach(line "orv: x11 keys: no" "orv: uinput keys: no" "orv: live: no")
  string(FIND "${configure_out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "configure did not say \"${line}\":\n${configure_out}")
  endif()
endforeach()
run_checked(${CMAKE_COMMAND} --build ${WORK_DIR}/tools --target orv)
set(orv ${WORK_DIR}/tools/orv)

run_checked(${orv} replay --quiet --lead-in 2000 ${SOURCE_DIR}/examples/squat/squat.json
  ${SOURCE_DIR}/examples/squat/squats.jsonl)
string(REGEX MATCHALL "\"event\":\"squat\"" squats "${run_out}")
list(LENGTH squats count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the replay without optional parts did not count three squats:\n${run_out}")
endif()

set(cases
  "replay|--keys|x11|this orv was built without x11 keys (it needs libxdo and X11)"
  "replay|--keys|uinput|this orv was built without uinput keys (it needs libevdev)"
  "live|--port|0|this orv was built without orv live (it needs Boost 1.74 or later)")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 command)
  list(GET parts 1 option)
  list(GET parts 2 value)
  list(GET parts 3 message)
  set(arguments ${SOURCE_DIR}/examples/squat/squat.json)
  if(command STREQUAL "replay")
    list(APPEND arguments ${SOURCE_DIR}/examples/squat/squats.jsonl)
  endif()
  execute_process(COMMAND ${orv} ${command} ${arguments} ${option} ${value}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err STREQUAL "orv: ${message}\n" OR NOT out STREQUAL "")
    message(FATAL_ERROR "orv ${command} ${option} ${value}: status ${status}, out \"${out}\", err \"${err}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "library alone and tools without x11, uinput and live: configured, built and checked")
