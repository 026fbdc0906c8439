# The Debian package (cpack -G DEB in a Linux build tree): the JNI libraries in the multiarch
# library directory's jni/ folder (on the Debian VM's default java.library.path), the jars in
# /usr/share/java, dalvex-devices with its manual page, and the udev rules where packages put rules,
# applied on install: uaccess for the user at the seat, and the group dalvex (created on install)
# for a service without a seat.
include(GNUInstallDirs)

set(DALVEX_PACKAGE_COPYRIGHT "2026 the Dalvex authors" CACHE STRING "Copyright line of the package")
set(DALVEX_PACKAGE_LICENSE "proprietary" CACHE STRING "License name of the package")
set(DALVEX_PACKAGE_HOMEPAGE "https://example.invalid/dalvex" CACHE STRING "Project home page")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dalvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Dalvex maintainers <dalvex@example.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "JNI libraries for the point-of-sale scanner and scale")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Dalvex talks to the maker's USB HID scanner and scale through hidraw;\n"
       "Pentrel runs the configuration engine's jobs. Both serve JavaPOS classes,\n"
       "whose jars are included. dalvex-devices lists the HID interfaces and says\n"
       "which one the library would open.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION java)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DALVEX_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# One package of the default component and the package's own files; the rule that a plain
# `cmake --install` puts in /etc stays out of it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(debian_files ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${debian_files}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_files}/changelog @ONLY)
add_custom_command(OUTPUT ${debian_files}/changelog.Debian.gz
                   COMMAND gzip -n -9 -c ${debian_files}/changelog
                           > ${debian_files}/changelog.Debian.gz
                   DEPENDS ${debian_files}/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dalvex-devices.1.in ${debian_files}/dalvex-devices.1
               @ONLY)
add_custom_command(OUTPUT ${debian_files}/dalvex-devices.1.gz
                   COMMAND gzip -n -9 -c ${debian_files}/dalvex-devices.1
                           > ${debian_files}/dalvex-devices.1.gz
                   DEPENDS ${debian_files}/dalvex-devices.1)
add_custom_target(dalvex_debian_docs ALL DEPENDS ${debian_files}/changelog.Debian.gz
                                                 ${debian_files}/dalvex-devices.1.gz)
get_directory_property(DALVEX_UDEV_VENDOR DIRECTORY ${PROJECT_SOURCE_DIR}/hid
                       DEFINITION DALVEX_UDEV_VENDOR)
configure_file(${PROJECT_SOURCE_DIR}/packaging/71-dalvex-group.rules.in
               ${debian_files}/71-dalvex-group.rules @ONLY)
install(FILES ${debian_files}/copyright ${debian_files}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT debian
        EXCLUDE_FROM_ALL)
install(FILES ${debian_files}/dalvex-devices.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/hid/70-dalvex.rules ${debian_files}/71-dalvex-group.rules
        DESTINATION lib/udev/rules.d COMPONENT debian EXCLUDE_FROM_ALL)

include(CPack)
