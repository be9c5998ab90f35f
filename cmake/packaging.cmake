# What cmake --install puts in place, and the Debian and RPM packages that cpack -G DEB and -G RPM build from it.

# Debian wants documentation compressed with gzip -9n: best compression, and no name or time stamp,
# so that the same text always gives the same bytes. man reads the page so after cmake --install too.
function(dirstat_gzip input output)
  execute_process(COMMAND gzip -9n INPUT_FILE ${input} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${output} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

dirstat_gzip(${PROJECT_BINARY_DIR}/dirstat.1 ${PROJECT_BINARY_DIR}/dirstat.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/dirstat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME dirstat)
set(CPACK_PACKAGE_VENDOR "Die dirstat-Entwickler")
set(CPACK_PACKAGE_CONTACT "Die dirstat-Entwickler <dirstat@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show how the space of a directory tree is spread over its directories")
set(CPACK_PACKAGE_DESCRIPTION "dirstat walks a directory tree and writes a table, in German, with one row per\n\
directory: the megabytes of the directory and everything below it, the number\n\
of entries directly in it, and its path, shortened to fit the column.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The package's own documents, which only the package installs: the licence in Debian's
# machine-readable form (its text taken from LICENSE) and the changelog of this native package.
set(DEBIAN_DOC_DIR ${PROJECT_BINARY_DIR}/debian/doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" licence_body_start)
string(SUBSTRING "${licence}" ${licence_body_start} -1 DEBIAN_EXPAT_TEXT)
string(STRIP "${DEBIAN_EXPAT_TEXT}" DEBIAN_EXPAT_TEXT)
# In that form the text is indented by one space, and an empty line is written " .".
string(REPLACE "\n\n" "\n.\n" DEBIAN_EXPAT_TEXT "${DEBIAN_EXPAT_TEXT}")
string(REPLACE "\n" "\n " DEBIAN_EXPAT_TEXT " ${DEBIAN_EXPAT_TEXT}")
configure_file(packaging/debian/copyright.in ${DEBIAN_DOC_DIR}/copyright @ONLY NO_SOURCE_PERMISSIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
dirstat_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${DEBIAN_DOC_DIR}/changelog.gz)
set(CPACK_INSTALLED_DIRECTORIES "${DEBIAN_DOC_DIR};${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/dirstat")

# The RPM package: its licence marked as such in /usr/share/licenses, where RPM-based systems keep them,
# in place of Debian's documents (cmake/cpack_per_generator.cmake chooses when cpack runs).
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# RPM summaries start with a capital, Debian's do not.
set(CPACK_RPM_PACKAGE_SUMMARY "Show how the space of a directory tree is spread over its directories")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}")
# The manual pages' and the licences' directories belong to the system, not to this package.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses)
set(RPM_LICENSE_DIR ${PROJECT_BINARY_DIR}/rpm/licenses)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${RPM_LICENSE_DIR}/LICENSE COPYONLY)
set(CPACK_RPM_INSTALLED_DIRECTORIES "${RPM_LICENSE_DIR};${CPACK_PACKAGING_INSTALL_PREFIX}/share/licenses/dirstat")
set(CPACK_RPM_USER_FILELIST "%license ${CPACK_PACKAGING_INSTALL_PREFIX}/share/licenses/dirstat/LICENSE")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)

include(CPack)
