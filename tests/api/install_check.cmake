# Installs the built project into a fresh prefix, runs the installed orv tool and reads its man page, then
# builds and runs a small C host against the prefix twice: once with the flags from pkg-config, once through
# find_package(orv). Nothing but PKG_CONFIG_PATH tells anything where the prefix is: no LD_LIBRARY_PATH.
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_DIR=... -DLIBDIR=... -DC_COMPILER=... -DGENERATOR=...
#               -DSOURCE_DIR=... -DVERSION=... [-DMANDIR=...] [-DEXTRA_FLAGS=...] -P install_check.cmake
foreach(var BUILD_DIR WORK_DIR HOST_DIR LIBDIR C_COMPILER GENERATOR SOURCE_DIR VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
cmake_policy(VERSION 3.25)
separate_arguments(extra_flags UNIX_COMMAND "${EXTRA_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "Failed (${failed}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_PATH})
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/orv.h ${LIBDIR}/liborv-c.so.1.0.0 ${LIBDIR}/pkgconfig/orv.pc
             ${LIBDIR}/cmake/orv/orvConfig.cmake ${LIBDIR}/cmake/orv/orvConfigVersion.cmake
             ${LIBDIR}/cmake/orv/orvTargets.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "Not installed: ${file}")
  endif()
endforeach()
foreach(link liborv-c.so liborv-c.so.1)
  if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/${link})
    message(FATAL_ERROR "Not installed as a link: ${LIBDIR}/${link}")
  endif()
endforeach()

# The installed tool runs from the prefix: its run path leads to the installed library.
run(${prefix}/bin/orv --version)
if(NOT output STREQUAL "orv ${VERSION}\n")
  message(FATAL_ERROR "Installed orv --version printed \"${output}\", not \"orv ${VERSION}\"")
endif()
run(${prefix}/bin/orv check ${SOURCE_DIR}/examples/wave/wave.json)
if(NOT output STREQUAL "ok\n")
  message(FATAL_ERROR "Installed orv check printed \"${output}\"")
endif()
file(READ ${prefix}/${LIBDIR}/cmake/orv/orvConfigVersion.cmake package_version)
if(NOT package_version MATCHES "set\\(PACKAGE_VERSION \"${VERSION}\"\\)")
  message(FATAL_ERROR "The CMake package does not carry version ${VERSION}")
endif()

# The man page, read the way man reads it.
if(MANDIR)
  set(page ${prefix}/${MANDIR}/man1/orv.1.gz)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "Not installed: ${MANDIR}/man1/orv.1.gz")
  endif()
  find_program(MAN man)
  if(MAN)
    set(ENV{MANWIDTH} 100)
    run(${MAN} -l ${page})
    foreach(text "orv - try body-motion configurations" "orv record" "--version" "--lead-in")
      string(FIND "${output}" "${text}" at)
      if(at LESS 0)
        message(FATAL_ERROR "man orv does not show \"${text}\":\n${output}")
      endif()
    endforeach()
    unset(ENV{MANWIDTH})
  else()
    message(STATUS "man is not installed: the man page was installed but not read")
  endif()
endif()

# pkg-config, with only the fresh prefix on its path.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(pkg-config --modversion orv)
if(NOT output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "orv.pc carries version ${output}")
endif()
run(pkg-config --variable=libdir orv)
string(STRIP "${output}" pc_libdir)
run(pkg-config --cflags --libs orv)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(found_dirs)
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-[IL](.+)$")
    file(REAL_PATH "${CMAKE_MATCH_1}" dir)
    list(APPEND found_dirs "${dir}")
  endif()
endforeach()
file(REAL_PATH ${prefix} real_prefix)
if(NOT found_dirs STREQUAL "${real_prefix}/include;${real_prefix}/${LIBDIR}" AND
   NOT found_dirs STREQUAL "${real_prefix}/${LIBDIR};${real_prefix}/include")
  message(FATAL_ERROR "pkg-config does not point into the prefix: ${flags}")
endif()
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${extra_flags} ${HOST_DIR}/host.c ${flags}
    -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/host_pkgconfig)
run(${WORK_DIR}/host_pkgconfig)
message(STATUS "pkg-config: ${output}")

# find_package, in a separate CMake project.
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host_build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DORV_EXPECTED_VERSION=${VERSION} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host_build)
run(${WORK_DIR}/host_build/host)
message(STATUS "find_package: ${output}")
