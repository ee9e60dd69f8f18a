# The viewer as a program of the Linux desktop: one id, org.quellmoor.Quellmoor9, names its desktop
# entry, its icon in the hicolor theme, its Wayland app_id and its X11 class, so that the desktop
# matches the window to the entry (docs/linux-desktop.md). The icon is cmake/windows-icon.py's
# drawing, made at build time into the theme's PNGs and the pixels the viewer puts on its own window.
# The entry and the icons are made under <build tree>/share, laid out as under an install prefix.
# Included from the top-level CMakeLists for Linux builds.

set(QUELLMOOR_DESKTOP_ID "org.quellmoor.Quellmoor9")
set(QUELLMOOR_DATA_DIR "${PROJECT_BINARY_DIR}/share")
set(QUELLMOOR_ICON_SIZES 16 24 32 48 64 128 256)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUELLMOOR_ICON_PNGS "")
foreach(size IN LISTS QUELLMOOR_ICON_SIZES)
  list(APPEND QUELLMOOR_ICON_PNGS "${QUELLMOOR_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${QUELLMOOR_DESKTOP_ID}.png")
endforeach()
set(QUELLMOOR_WINDOW_ICON_SOURCE "${PROJECT_BINARY_DIR}/config/window_icon_pixels.cpp")
add_custom_command(
  OUTPUT ${QUELLMOOR_ICON_PNGS} "${QUELLMOOR_WINDOW_ICON_SOURCE}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/linux-icons.py" "${QUELLMOOR_DESKTOP_ID}"
          "${QUELLMOOR_DATA_DIR}" "${QUELLMOOR_WINDOW_ICON_SOURCE}"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/linux-icons.py" "${PROJECT_SOURCE_DIR}/cmake/windows-icon.py"
  COMMENT "Drawing the viewer's icons"
  VERBATIM)
# The PNGs are app's sources too, so that every build that makes the viewer draws them.
target_sources(quellmoor_app PRIVATE app/desktop_identity.cpp "${QUELLMOOR_WINDOW_ICON_SOURCE}" ${QUELLMOOR_ICON_PNGS})
target_compile_definitions(quellmoor_app PRIVATE QUELLMOOR_LINUX_DESKTOP=1
                                                 QUELLMOOR_DESKTOP_ID="${QUELLMOOR_DESKTOP_ID}")

set(QUELLMOOR_DESKTOP_ENTRY "${QUELLMOOR_DATA_DIR}/applications/${QUELLMOOR_DESKTOP_ID}.desktop")
configure_file("${PROJECT_SOURCE_DIR}/cmake/quellmoor.desktop.in" "${QUELLMOOR_DESKTOP_ENTRY}" @ONLY)
