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
# The architecture the build is for, by its multiarch triplet: a cross build packages for its
# target, not for the machine that builds.
set(debian_arch_x86_64-linux-gnu amd64)
set(debian_arch_aarch64-linux-gnu arm64)
set(debian_arch_arm-linux-gnueabihf armhf)
if(debian_arch_${CMAKE_LIBRARY_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch_${CMAKE_LIBRARY_ARCHITECTURE}})
elseif(CMAKE_CROSSCOMPILING)
  message(WARNING "No Debian architecture known for ${CMAKE_LIBRARY_ARCHITECTURE}: cpack would "
                  "label the package with the build machine's")
endif()
if(NOT CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the versions from the symbols files of the installed C library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # A cross build has no dpkg database of its target: the cross toolchain's C library packages
  # name their own glibc (2.36) in their shlibs files, which would shut out every older system.
  # The libraries and dalvex-devices are linked to the glibc floor (cmake/GlibcFloor.cmake,
  # checked by tests/glibc_floor): they need the C library of that floor and libgcc_s, nothing
  # else, and packaging/check-deb.sh checks each file's symbol versions against this field.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${DALVEX_GLIBC_FLOOR_VERSION}), "
                "libgcc-s1 (>= ${DALVEX_GLIBC_FLOOR_GCC_VERSION})")
endif()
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
