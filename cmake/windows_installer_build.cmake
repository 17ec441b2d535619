# Stages the installed tree and makes the installer from it. The uninstaller removes the staged files
# one by one, so nothing a user saved into the installation folder is lost. Run as:
#   cmake -DBUILD_DIR=... -DSTAGE=... -DTEMPLATE=... -DMAKENSIS=... -DOUTPUT=... -DPROJECT_VERSION=...
#         -P windows_installer_build.cmake
foreach(var BUILD_DIR STAGE TEMPLATE MAKENSIS OUTPUT PROJECT_VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} --strip
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "Installing into ${STAGE} failed")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${STAGE} ${STAGE}/*)
list(REMOVE_ITEM dirs ${files})
set(ORV_INSTALLER_DELETES "")
foreach(file IN LISTS files)
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND ORV_INSTALLER_DELETES "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
# Deepest folders first: RMDir removes only empty ones.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  string(REPLACE "/" "\\" dir "${dir}")
  string(APPEND ORV_INSTALLER_DELETES "  RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()

set(ORV_INSTALLER_STAGE ${STAGE})
set(ORV_INSTALLER ${OUTPUT})
get_filename_component(nsi_dir ${OUTPUT} DIRECTORY)
configure_file(${TEMPLATE} ${nsi_dir}/orv.nsi @ONLY)
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD ${nsi_dir}/orv.nsi RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makensis failed on ${nsi_dir}/orv.nsi")
endif()
