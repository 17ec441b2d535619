# Installs the built project into a fresh prefix, then builds and runs a small C host against it twice:
# once with the flags from pkg-config, once through find_package(orv).
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_DIR=... -DLIBDIR=... -DC_COMPILER=... -DGENERATOR=...
#               [-DEXTRA_FLAGS=...] -P install_check.cmake
foreach(var BUILD_DIR WORK_DIR HOST_DIR LIBDIR C_COMPILER GENERATOR)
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

# pkg-config, searching only the fresh prefix.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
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
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/host_pkgconfig)
run(${WORK_DIR}/host_pkgconfig)
message(STATUS "pkg-config: ${output}")

# find_package, in a separate CMake project.
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host_build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host_build)
run(${WORK_DIR}/host_build/host)
message(STATUS "find_package: ${output}")
