# The build of the Debian package (cmake -C cmake/debian_package_settings.cmake): for /usr, optimised,
# without tests, fuzzers or benchmarks. ./build.sh package and the package's test configure with it.
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix")
set(ORV_BUILD_TESTS OFF CACHE BOOL "Build the tests")
set(ORV_BUILD_FUZZ OFF CACHE BOOL "Build the fuzz targets' corpus regression drivers")
set(ORV_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks (bench/)")
