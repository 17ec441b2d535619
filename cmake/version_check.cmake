# One version for everything: the CMake project version is what `orv --version`, orv.pc and the CMake
# package carry; the Python package and the changelog state it too and are checked here, so that
# configuring fails as soon as one of them drifts.
file(STRINGS ${PROJECT_SOURCE_DIR}/python/orv/_version.py orv_python_version REGEX "^__version__ = ")
string(REGEX REPLACE "^__version__ = \"([^\"]*)\".*" "\\1" orv_python_version "${orv_python_version}")
if(NOT orv_python_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "python/orv/_version.py says ${orv_python_version}, the project is ${PROJECT_VERSION}")
endif()
# The changelog's newest release (an "[Unreleased]" section above it collects what is not released yet).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md orv_changelog_release REGEX "^## \\[[0-9]" LIMIT_COUNT 1)
if(NOT orv_changelog_release MATCHES "^## \\[${PROJECT_VERSION}\\]")
  message(FATAL_ERROR "CHANGELOG.md's newest release is \"${orv_changelog_release}\", not the project's ${PROJECT_VERSION}")
endif()
