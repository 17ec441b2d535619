# The Windows installer orv-VERSION-setup.exe beside the zip: `cmake --build <dir> --target orv_installer`,
# with Debian's makensis (package nsis). It packs what `cmake --install` puts into a staging folder, so it
# holds exactly what the zip holds.
find_program(ORV_MAKENSIS makensis)
if(ORV_MAKENSIS)
  set(ORV_INSTALLER ${PROJECT_BINARY_DIR}/orv-${PROJECT_VERSION}-setup.exe)
  add_custom_target(orv_installer
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSTAGE=${PROJECT_BINARY_DIR}/installer-stage
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/orv.nsi.in -DMAKENSIS=${ORV_MAKENSIS}
            -DOUTPUT=${ORV_INSTALLER} -DPROJECT_VERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_installer_build.cmake
    BYPRODUCTS ${ORV_INSTALLER}
    COMMENT "Making the Windows installer ${ORV_INSTALLER}" VERBATIM)
  add_dependencies(orv_installer orv-c)
  if(TARGET orv)
    add_dependencies(orv_installer orv)
  endif()
else()
  message(STATUS "makensis not found (package nsis): no Windows installer")
endif()
