# The Debian package (cpack -G DEB in the build folder): the installed tree of
# VellomarInstall.cmake under /usr, with the maintainer scripts of cmake/debian/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellomar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellomar")
set(VL_PACKAGE_MAINTAINER "Vellomar developers <packages@vellomar.example.org>" CACHE STRING
  "The Debian package's maintainer (name <address>)")
set(CPACK_PACKAGE_CONTACT "${VL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hybrid mail client suite: print capture, desktop program, upload service")
set(CPACK_PACKAGE_DESCRIPTION "People print letters from any program to the Vellomar printer; the pages
are captured into a local database as a mailing; a desktop program lets them
review the pages, extract addresses and fields, add attachments and
letterheads, and submit; a service uploads submitted mailings to the mail
operator's server, which prints and posts them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The libraries the binaries link, as dpkg-shlibdeps finds them, plus the print server and
# its filters and the fonts the printed pages are drawn with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups-daemon, cups-client, cups-filters, fonts-dejavu-core, fonts-liberation2, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright and changelog files every Debian package carries.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION share/doc/vellomar)
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
install(CODE "execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
  OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/vellomar/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)")

include(CPack)
