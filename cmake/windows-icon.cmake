# The viewer's icon on Windows: the scene's two walls, drawn at build time by cmake/windows-icon.py and
# linked into quellmoor.exe as a resource (cmake/quellmoor.rc.in), where the title bar, the task bar,
# Explorer, the Start-menu shortcut and Apps & features find it. Included from the top-level
# CMakeLists for Windows builds.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUELLMOOR_ICON_FILE "${CMAKE_CURRENT_BINARY_DIR}/quellmoor.ico")
add_custom_command(
  OUTPUT "${QUELLMOOR_ICON_FILE}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/windows-icon.py" "${QUELLMOOR_ICON_FILE}"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/windows-icon.py"
  COMMENT "Drawing the viewer's icon"
  VERBATIM)
configure_file("${PROJECT_SOURCE_DIR}/cmake/quellmoor.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/quellmoor.rc" @ONLY)
# The icon is the target's too, so that it is drawn before the resource script that names it is compiled.
target_sources(quellmoor PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/quellmoor.rc" "${QUELLMOOR_ICON_FILE}")
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/quellmoor.rc" PROPERTIES OBJECT_DEPENDS "${QUELLMOOR_ICON_FILE}")
