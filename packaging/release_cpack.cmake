# Read by cpack once for each package of a release (packaging/release.sh), in place of the build's own
# per-package file, which it reads first: the Debian package also gets lintian's overrides from
# DIRSTAT_LINTIAN_OVERRIDES, a directory holding the file "dirstat".
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/cpack_per_generator.cmake)
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALLED_DIRECTORIES "${DIRSTAT_LINTIAN_OVERRIDES}" /usr/share/lintian/overrides)
endif()
