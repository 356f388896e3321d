# `make deb`: the files installed by the project, as one Debian package.
# Its version is read from the built door (`quorvane --version`) when the
# package is made, so the two cannot differ; its dependencies are worked out
# from the binary by dpkg-shlibdeps.
set(QUORVANE_MAINTAINER "Quorvane maintainers <maintainers@users.noreply.c-seed-3e860116.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door in which the caller chooses the BBS's language")
# Lines as Debian shows them: no longer than 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A BBS starts the door for one caller. It lists the languages of its menu\n"
       "file, lets the caller choose one, stores the choice in the caller's door\n"
       "record and a line in the callers log, and hands the line back to the BBS.\n"
       "\n"
       "It reads the drop files of seven BBS families and DOOR32.SYS, and talks\n"
       "to the caller on a serial line, stdio, an inherited socket or TCP, with\n"
       "telnet and UTF-8 callers handled in the line. The sysop has a local\n"
       "screen with status rows, hot keys, a chat and a shell, also from another\n"
       "terminal with quorvane attach.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(QUORVANE_PACKAGE_BINARY ${CMAKE_BINARY_DIR}/quorvane)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package_version.cmake.in
               ${CMAKE_BINARY_DIR}/package_version.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_version.cmake)
# What Debian asks of the files in the package only (a stripped door, the
# compressed man page, changelog.gz, lintian's overrides): `cmake --install`
# keeps the plain files.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
set(CPACK_QUORVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

include(CPack)
