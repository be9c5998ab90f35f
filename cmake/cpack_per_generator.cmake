# Read by cpack once for each package it builds: the RPM package carries its own documents.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_RPM_INSTALLED_DIRECTORIES}")
endif()
