# Runs `orv replay` (on Windows under Wine) on a session of the examples and compares what it prints
# with the expected lines, byte for byte: the same events and keys as on Linux, line feeds as they are.
# Run as: cmake -DTOOL=<orv> -DEMULATOR=<command;...> -DARGS=<replay arguments;...> -DEXPECTED=<file>
#               -P replay_output_check.cmake
cmake_policy(VERSION 3.25)
foreach(var TOOL ARGS EXPECTED)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${EMULATOR} ${TOOL} replay ${ARGS}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT output STREQUAL expected)
  message(FATAL_ERROR "orv replay ${ARGS}\nexit status: ${status}\nstandard error:\n${errors}\n"
                      "printed:\n${output}\nexpected:\n${expected}")
endif()
message(STATUS "orv replay ${ARGS}: printed the expected lines")
