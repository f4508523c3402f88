# Read by cpack for each generator: a Debian package installs under the
# prefix the build was configured for (its manual page names the files
# there); an archive holds the tree below the prefix, as it is.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CPACK_VUVUDAVA_INSTALL_PREFIX}")
endif()
