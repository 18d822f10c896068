# cpack: a Debian binary package and a .tar.gz of the installed tree.
#
# Debian wants the man pages and the changelog compressed and the copyright
# file in the package's doc folder; those go into the package only, so a
# plain `cmake --install` still gives plain man pages.
set(CPACK_PACKAGE_NAME quilltag)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The QUILLTAG developers")
set(CPACK_PACKAGE_CONTACT "The QUILLTAG developers <quilltag@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fills in IMAIL area descriptions from FidoNet echo lists")
set(CPACK_PACKAGE_DESCRIPTION "QUILLTAG reads echo lists in the FIDONET.NA style and writes
IMAIL-AR.NEW, a copy of the IMAIL area file IMAIL.AR with the area
descriptions filled in, or, with /UPDATE, updates IMAIL.AR in place
and keeps the old one as IMAIL.BAK.")
set(CPACK_GENERATOR "DEB;TGZ")
# One package of the programs and what only the package holds; the plain
# man pages of `cmake --install` stay out of it.
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The .tar.gz unpacks into one folder, quilltag-1.00/, with the README on top.
set(CPACK_PACKAGE_FILE_NAME "quilltag-${PROJECT_VERSION}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package-per-generator.cmake")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), zlib1g (>= 1:1.2.0)")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/quilltag")

# What only the package holds, made at configure time.
set(_pkg "${CMAKE_BINARY_DIR}/package-extra")
file(MAKE_DIRECTORY "${_pkg}")
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  foreach(page quilltag quilltag-mkarea)
    execute_process(COMMAND ${GZIP_PROGRAM} -9n -c "${PROJECT_SOURCE_DIR}/man/${page}.1"
                    OUTPUT_FILE "${_pkg}/${page}.1.gz")
    install(FILES "${_pkg}/${page}.1.gz" DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  endforeach()
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c "${PROJECT_SOURCE_DIR}/packaging/changelog"
                  OUTPUT_FILE "${_pkg}/changelog.gz")
  install(FILES "${_pkg}/changelog.gz" DESTINATION share/doc/quilltag COMPONENT deb EXCLUDE_FROM_ALL)
endif()
install(FILES packaging/copyright DESTINATION share/doc/quilltag COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)

include(CPack)
