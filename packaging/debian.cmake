# Run by cpack once the files to package are laid out in its staging tree
# (CPACK_PRE_BUILD_SCRIPTS): adds what Debian asks of a package beyond what
# cmake --install lays out, and refuses what would make a wrong one.

# The program names its install prefix (-h); a package of a tree configured
# for another one would install under /usr a program that names the other.
if(NOT CPACK_DITSMITH_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "The Debian package installs under ${CPACK_PACKAGING_INSTALL_PREFIX}, but this tree is "
                      "configured for ${CPACK_DITSMITH_PREFIX}: configure it with "
                      "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()

# The changelog's latest entry is the package's version.
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS "${CPACK_DITSMITH_SOURCE_DIR}/packaging/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^ditsmith \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "packaging/changelog begins \"${top}\": its latest entry must be for ${version}")
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/ditsmith")

# gzip -9n: the best compression, and no name or time stamp in the header,
# so that the same input makes the same package.
function(gzip_to from to)
  execute_process(COMMAND gzip -9nc "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from} failed")
  endif()
  file(CHMOD "${to}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(page "${root}/${CPACK_DITSMITH_MANDIR}/man1/ditsmith.1")
gzip_to("${page}" "${page}.gz")
file(REMOVE "${page}")
gzip_to("${CPACK_DITSMITH_SOURCE_DIR}/packaging/changelog" "${doc}/changelog.Debian.gz")
# (file(COPY): file(INSTALL) would put cpack's DESTDIR before the path.)
file(COPY "${CPACK_DITSMITH_SOURCE_DIR}/packaging/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_DITSMITH_SOURCE_DIR}/packaging/lintian-overrides/ditsmith"
     DESTINATION "${root}/share/lintian/overrides"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
