# Read by cpack once for each generator: the .tar.gz unpacks into one
# folder and holds the README at its top, which a Debian package keeps out
# of the root of the system.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENTS_ALL Unspecified deb archive)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
