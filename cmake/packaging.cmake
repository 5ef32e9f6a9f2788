# What a release installs beside the program, and the packages CPack makes of
# it: a .tar.gz, a .deb and a .rpm on Linux, a .zip and an installer on
# Windows. Every package is
# reproducible to the bit: the same commit gives the same bytes, whatever the
# build folder and whenever it is built.

include(cmake/source_date.cmake)

# Directories that install makes get the same permissions whatever the
# builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)


if(WIN32)
    # A Windows user unpacks one folder: the program, a README for Windows
    # and the licence, as text files with the CR LF line ends of Windows.
    foreach(pair packaging/windows/README.txt=README.txt LICENSE=LICENSE.txt)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 source)
        list(GET pair 1 shipped)
        file(READ "${PROJECT_SOURCE_DIR}/${source}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        # UTF-8 with its byte order mark, without which the Notepad of Vista
        # and 7 reads the Russian letters as the ANSI code page.
        string(ASCII 239 187 191 bom)
        string(PREPEND text "${bom}")
        file(WRITE "${PROJECT_BINARY_DIR}/windows/${shipped}" "${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
        install(FILES "${PROJECT_BINARY_DIR}/windows/${shipped}" DESTINATION .)
    endforeach()
    install(TARGETS listsort RUNTIME DESTINATION .)
else()
    install(TARGETS listsort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The compilers' names and versions (.comment, from every object and
    # the C library's start files) are of no use in the program: Debian's
    # own builds strip them, and lintian asks for it.
    if(CMAKE_OBJCOPY AND NOT APPLE)
        add_custom_command(
            TARGET listsort POST_BUILD
            COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:listsort>"
            VERBATIM
        )
    endif()

    # The manual page, the changelog and the README, compressed as Debian
    # wants them: gzip -n keeps the file's name and time out of the result.
    find_program(LISTSORT_GZIP gzip)
    if(LISTSORT_GZIP)
        set(docs_dir "${PROJECT_BINARY_DIR}/docs")
        set(man_page "${docs_dir}/listsort.1.gz")
        set(changelog "${docs_dir}/changelog.gz")
        set(readme "${docs_dir}/README.md.gz")
        add_custom_command(
            OUTPUT "${man_page}" "${changelog}" "${readme}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${docs_dir}"
            COMMAND "${LISTSORT_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/docs/listsort.1" > "${man_page}"
            COMMAND "${LISTSORT_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
                    > "${changelog}"
            COMMAND "${LISTSORT_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/README.md" > "${readme}"
            DEPENDS docs/listsort.1 packaging/debian/changelog README.md
            COMMENT "Compressing the manual page, the changelog and the README"
            VERBATIM
        )
        add_custom_target(listsort_docs ALL DEPENDS "${man_page}" "${changelog}" "${readme}")
        install(FILES "${man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        install(FILES "${changelog}" "${readme}" DESTINATION ${CMAKE_INSTALL_DOCDIR})
    else()
        install(FILES docs/listsort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

# Read below and by source_date.cmake at configure time: an edit to either
# configures the build again, and so reaches the next package.
set_property(
    DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/docs/listsort.1" "${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
    "${PROJECT_SOURCE_DIR}/packaging/rpm/listsort.spec" "${PROJECT_SOURCE_DIR}/packaging/arch/PKGBUILD"
)

# The manual page, the changelog's newest entry and the recipes name this version.
file(STRINGS docs/listsort.1 page_os REGEX "^[.]Os ")
if(NOT page_os STREQUAL ".Os listsort ${PROJECT_VERSION}")
    message(FATAL_ERROR "docs/listsort.1 does not say .Os listsort ${PROJECT_VERSION}")
endif()
file(STRINGS packaging/rpm/listsort.spec rpm_version REGEX "^Version:")
if(NOT rpm_version MATCHES "^Version:[ \t]+${PROJECT_VERSION}$")
    message(FATAL_ERROR "packaging/rpm/listsort.spec does not say Version: ${PROJECT_VERSION}")
endif()
file(STRINGS packaging/arch/PKGBUILD arch_version REGEX "^pkgver=")
if(NOT arch_version STREQUAL "pkgver=${PROJECT_VERSION}")
    message(FATAL_ERROR "packaging/arch/PKGBUILD does not say pkgver=${PROJECT_VERSION}")
endif()
file(STRINGS packaging/debian/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^listsort \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME listsort)
set(CPACK_PACKAGE_VENDOR "The listsort authors")
set(CPACK_PACKAGE_CONTACT "The listsort authors <listsort@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show a linked list of ten integers before and after sorting it")
# Debian shows the description as it is: lines shorter than 80 columns.
string(
    CONCAT CPACK_PACKAGE_DESCRIPTION
    "listsort fills a doubly linked list with ten pseudo-random integers,\n"
    "shows them under a Russian heading, sorts the list in ascending order,\n"
    "shows it again under a second heading and waits for one key press.\n"
    "The headings are written in the character set of the user's locale."
)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
# Shipped programs carry no symbols and no debug information. A MinGW
# release build strips its .exe as it links it (CMakeLists.txt), since strip
# would stamp its own time into the header.
if(MINGW)
    set(CPACK_STRIP_FILES OFF)
else()
    set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # The installer where makensis is installed (Debian's nsis), from the
    # project's own script: packaging/windows/NSIS.template.in.
    find_program(LISTSORT_MAKENSIS makensis)
    if(LISTSORT_MAKENSIS)
        list(APPEND CPACK_GENERATOR NSIS)
    endif()
    set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging/windows")
    set(CPACK_NSIS_EXECUTABLE "${LISTSORT_MAKENSIS}")
    set(CPACK_LISTSORT_ICON "${PROJECT_SOURCE_DIR}/src/win/listsort.ico")
    set(CPACK_LISTSORT_COPYRIGHT "${LISTSORT_COPYRIGHT}")
    # A command that signs the installer and its uninstaller in place, %1
    # naming the file (osslsigncode, say, through a script of the
    # builder's); none by default, and the installer is the same with none.
    set(LISTSORT_SIGN_COMMAND "" CACHE STRING "Command that signs the installer, %1 naming the file")
    set(CPACK_LISTSORT_SIGN_COMMAND "${LISTSORT_SIGN_COMMAND}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_LISTSORT_BITS 64)
    else()
        set(CPACK_LISTSORT_BITS 32)
    endif()
else()
    set(CPACK_GENERATOR TGZ DEB)
    # The .rpm where rpmbuild is installed.
    find_program(LISTSORT_RPMBUILD rpmbuild)
    if(LISTSORT_RPMBUILD)
        list(APPEND CPACK_GENERATOR RPM)
    endif()
    set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()

# The .deb, as Debian policy has it: the dependencies read off the program by
# dpkg-shlibdeps, control files with strict permissions, xz for the data,
# whose header carries no time.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build names the architecture it builds for (cmake/toolchains/);
# CPack would take the host's.
if(LISTSORT_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LISTSORT_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The .rpm, for Fedora and openSUSE: its licence, summary, description and
# home, named as rpm names it (listsort-1.0.0-1.x86_64.rpm), installed where
# it was built for, owning none of the system's folders, the licence marked
# as one in /usr/share/licenses/listsort, and no Vendor, Packager or Group
# (cmake/cpack_rpm.spec.in), as Fedora's guidelines have it. Its build time
# is SOURCE_DATE_EPOCH, each file's time no later, and its build host a name
# of its own, not the machine's.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_SUMMARY "Show a linked list of ten integers before and after sorting it")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_RPM_USER_BINARY_SPECFILE "${PROJECT_SOURCE_DIR}/cmake/cpack_rpm.spec.in")
# Relocatable is CPack's default for every package; only rpm takes it.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses
)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack_rpm_licence.cmake")
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/listsort/LICENSE")
# Its own folder's mode whatever the builder's umask, as the other packages'.
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)
set(
    CPACK_RPM_SPEC_MORE_DEFINE
    "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none"
)

# cpack reads SOURCE_DATE_EPOCH from its environment; this file, which it
# runs before each package, sets it there for a plain `cpack` too.
configure_file(cmake/cpack_options.cmake.in CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackOptions.cmake")

# CPack's own .tar.gz and .zip take the order of their entries from the file
# system, the zip's dates from the local time zone, and every package the
# modes of what CPack itself makes from the builder's umask; after cpack has
# made a package, tools/normalize_archive.py settles all of it.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
    configure_file(cmake/cpack_normalize.cmake.in CPackNormalizeArchives.cmake @ONLY)
    set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/CPackNormalizeArchives.cmake")
else()
    message(STATUS "Python 3 not found: the packages are CPack's own, not reproducible")
endif()

# A SHA-256 checksum beside each package, `listsort_1.0.0_amd64.deb.sha256`
# say, in sha256sum's form, so that `sha256sum -c` checks a copy; taken after
# the script above has settled the package.
set(CPACK_PACKAGE_CHECKSUM SHA256)

include(CPack)
