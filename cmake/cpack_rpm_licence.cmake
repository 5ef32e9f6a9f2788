# Run by cpack after it has installed the files to package, before it makes
# each package (CPACK_PRE_BUILD_SCRIPTS): the .rpm holds the licence where an
# RPM system keeps licences, as %license makes it, rather than as Debian's
# copyright file among the documents.
if(CPACK_GENERATOR STREQUAL "RPM")
    set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
    file(MAKE_DIRECTORY "${root}/licenses/${CPACK_PACKAGE_NAME}")
    file(RENAME "${root}/doc/${CPACK_PACKAGE_NAME}/copyright" "${root}/licenses/${CPACK_PACKAGE_NAME}/LICENSE")
endif()
