# The viewer installed as a Linux program: what `cmake --install <tree>` puts under the prefix, and
# the Debian package `cmake --build <tree> --target package` makes of it (CPack, DEB). Included from
# the top-level CMakeLists for Linux builds, after cmake/linux-desktop.cmake.
#
# The viewer reads its shaders from the folder compiled into it, QUELLMOOR_SHADER_DIR, so the pair is
# installed into exactly that folder when it lies under the prefix (a tree configured as
# scripts/package.sh does it: prefix /usr, shaders in /usr/share/quellmoor/shaders); otherwise it is
# left where the viewer reads it, and the install says so.

include(GNUInstallDirs)

install(TARGETS quellmoor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
file(RELATIVE_PATH _quellmoor_shaders_in_prefix "${CMAKE_INSTALL_PREFIX}" "${QUELLMOOR_SHADER_DIR}")
if(IS_ABSOLUTE "${QUELLMOOR_SHADER_DIR}" AND NOT _quellmoor_shaders_in_prefix MATCHES "^\\.\\.(/|$)")
  install(FILES shaders/Quellmoor.vert shaders/Quellmoor.frag DESTINATION "${_quellmoor_shaders_in_prefix}")
else()
  install(CODE "message(STATUS \"The viewer reads its shaders from ${QUELLMOOR_SHADER_DIR}, outside the prefix \
${CMAKE_INSTALL_PREFIX}: they stay there (configure with -DQUELLMOOR_SHADER_DIR=<prefix>/share/quellmoor/shaders \
to install them with it)\")")
endif()
install(FILES "${QUELLMOOR_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size IN LISTS QUELLMOOR_ICON_SIZES)
  install(FILES "${QUELLMOOR_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${QUELLMOOR_DESKTOP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# The package: its name, and the changelog and machine-readable copyright every Debian package
# carries in its doc folder (the changelog compressed as Debian's tools do it, without a time stamp).
set(QUELLMOOR_DEB_PACKAGE quellmoor9)
set(QUELLMOOR_DEB_VERSION "${PROJECT_VERSION}-1")
set(QUELLMOOR_DEB_MAINTAINER "Quellmoor 9 developers <developers@quellmoor.org>")
set(_quellmoor_doc "${CMAKE_INSTALL_DATADIR}/doc/${QUELLMOOR_DEB_PACKAGE}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in" "${PROJECT_BINARY_DIR}/debian/changelog.Debian" @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz"
  COMMAND "${GZIP_PROGRAM}" -9nkf "${PROJECT_BINARY_DIR}/debian/changelog.Debian"
  DEPENDS "${PROJECT_BINARY_DIR}/debian/changelog.Debian"
  VERBATIM)
add_custom_target(quellmoor_debian_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz")
install(FILES "${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz" DESTINATION "${_quellmoor_doc}")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright" DESTINATION "${_quellmoor_doc}" RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${QUELLMOOR_DEB_PACKAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quellmoor")
set(CPACK_PACKAGE_CONTACT "${QUELLMOOR_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quellmoor9_9.0-1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, then the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "interactive OpenGL 4.5 viewer of two walls under an orbiting camera
Quellmoor 9 opens one OpenGL 4.5 window and shows two grey walls standing face
to face under a perspective camera that orbits the middle of the gap between
them. The arrow keys turn the camera round and up or down, minus and plus zoom
out and in, and ESC quits; the console greets the user with these controls.
All shading comes from a GLSL pair, installed with the viewer.")
# The libraries it links, each with the least version its symbols need (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
