# Checks the built Windows DLL: its name, that its export table holds exactly the nineteen orv_* functions,
# that it imports only from Windows' own DLLs (no MinGW run-time DLL has to travel with it), and that the
# import library names it.
# Run as: cmake -DLIBRARY=... -DIMPORT_LIBRARY=... -DOBJDUMP=... -P dll_check.cmake
cmake_policy(VERSION 3.25)
foreach(var LIBRARY IMPORT_LIBRARY OBJDUMP)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

get_filename_component(file_name ${LIBRARY} NAME)
if(NOT file_name STREQUAL "liborv-c-1.dll")
  message(FATAL_ERROR "The DLL is named ${file_name}, expected liborv-c-1.dll")
endif()
if(NOT headers MATCHES "\nName[ \t]+[0-9a-f]+ liborv-c-1\\.dll\n")
  message(FATAL_ERROR "The export directory does not name liborv-c-1.dll")
endif()

# The export table's names: lines "\t[   n] name" after "[Ordinal/Name Pointer] Table". Square brackets
# would upset CMake's lists, so they go first.
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" table_start)
if(table_start EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no export name table")
endif()
string(SUBSTRING "${headers}" ${table_start} -1 table)
string(REGEX REPLACE "[][]" "" table "${table}")
string(REGEX MATCH "^[^\n]*\n(\t *[0-9]+ [^\n]*\n)*" table "${table}")
string(REGEX MATCHALL "\t *[0-9]+ [^\n]+" entries "${table}")
set(exported)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\t *[0-9]+ " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
set(expected orv_abi_version orv_packet_size orv_last_error orv_create orv_load orv_destroy orv_export orv_reset
             orv_camera_start orv_camera_stop orv_camera_poll orv_camera_image orv_update orv_event_count
             orv_event_id orv_event_action orv_active orv_coordinate orv_hand_coordinate)
list(SORT expected)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "Exports differ from the nineteen functions.\nNot expected: ${extra}\nMissing: ${missing}")
endif()

set(allowed KERNEL32.dll msvcrt.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${headers}")
set(imports)
foreach(line IN LISTS import_lines)
  string(SUBSTRING "${line}" 10 -1 dll)
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "${LIBRARY} imports from ${dll}; only ${allowed} are allowed")
  endif()
  list(APPEND imports ${dll})
endforeach()

# Every function of the import library's archive members binds to the DLL by its name.
execute_process(COMMAND ${OBJDUMP} -t ${IMPORT_LIBRARY} OUTPUT_VARIABLE import_symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${IMPORT_LIBRARY}")
endif()
foreach(name IN LISTS expected)
  if(NOT import_symbols MATCHES "__imp_${name}\n")
    message(FATAL_ERROR "${IMPORT_LIBRARY} lacks ${name}")
  endif()
endforeach()
message(STATUS "${LIBRARY}: 19 functions exported, imports only ${imports}")
