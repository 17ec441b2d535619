# The Debian package orv_VERSION_amd64.deb: `cmake --build <dir> --target package` in a build configured
# with -DCMAKE_INSTALL_PREFIX=/usr (./build.sh package does both). One package holds the library, its
# header, pkg-config file and CMake package, the orv command with its man page, the live page and the
# examples: the library has one release cycle with the tool and no other packages build on it, so a
# liborv-c1 / liborv-c-dev split would only add two packages to keep in step.
set(ORV_DEBIAN_DOC ${CMAKE_INSTALL_DATADIR}/doc/orv)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${ORV_DEBIAN_DOC})
set(CPACK_PACKAGE_CONTACT "The orv developers <orv@users.noreply.invalid>")
# Debian's changelog of this native package (one entry, dated when configured, or SOURCE_DATE_EPOCH),
# beside the project's own CHANGELOG.md, both compressed as Debian wants them.
find_program(GZIP gzip)
if(GZIP)
  string(TIMESTAMP ORV_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_BINARY_DIR}/debian/changelog.md.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/debian/changelog.md
    COMMAND ${GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.md
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(orv_changelog ALL
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_BINARY_DIR}/debian/changelog.md.gz)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_BINARY_DIR}/debian/changelog.md.gz
          DESTINATION ${ORV_DEBIAN_DOC})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VENDOR "The orv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "body movement seen by a camera to input events")
# The long description: CPack indents it below the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "liborv-c turns the body landmarks of a pose tracker into input events
(keys, steps, counts) as a JSON configuration describes them. This
package holds the shared library with its C header, pkg-config file and
CMake package, and the orv command: it checks, formats, replays, draws
and records configurations, and runs them live on a camera through a
local web page (orv live).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the programs link (dpkg-shlibdeps); a shlibs file and the
# ldconfig trigger for liborv-c.so.1.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_STRIP_FILES ON)
# Control files (triggers among them) with the modes Debian's policy gives them, which lintian checks.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
