# quellmoor.exe as a Windows program: its application manifest (cmake/quellmoor.manifest.in) and its
# version resource (cmake/quellmoor-program.rc.in), both from the project's one version, which the
# installer and Apps & features show too (cmake/windows-installer.cmake). Included from the top-level
# CMakeLists for Windows builds, before the installer.

# What Windows shows of the program, the installer and its Apps & features entry. The project has no
# licence of its own to quote, so the copyright names only its publisher.
set(QUELLMOOR_PRODUCT_NAME "Quellmoor 9")
set(QUELLMOOR_PUBLISHER "Quellmoor")
set(QUELLMOOR_COPYRIGHT "Copyright (C) ${QUELLMOOR_PUBLISHER}")
# Windows' versions have four numbers; the project's 9.0 is 9.0.0.0.
set(QUELLMOOR_VERSION_NUMBERS)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND QUELLMOOR_VERSION_NUMBERS 0)
  else()
    list(APPEND QUELLMOOR_VERSION_NUMBERS "${PROJECT_VERSION_${part}}")
  endif()
endforeach()
string(REPLACE ";" "," QUELLMOOR_VERSION_COMMAS "${QUELLMOOR_VERSION_NUMBERS}")
string(REPLACE ";" "." QUELLMOOR_VERSION_QUAD "${QUELLMOOR_VERSION_NUMBERS}")

set(QUELLMOOR_MANIFEST_FILE "${CMAKE_CURRENT_BINARY_DIR}/quellmoor.manifest")
configure_file("${PROJECT_SOURCE_DIR}/cmake/quellmoor.manifest.in" "${QUELLMOOR_MANIFEST_FILE}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/quellmoor-program.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/quellmoor-program.rc" @ONLY)
set(_quellmoor_program_rc "${CMAKE_CURRENT_BINARY_DIR}/quellmoor-program.rc")

# quellmoor_windows_program(<target>): the manifest and the version resource in a viewer's exe; the
# shipped one's, and those of the viewers the Windows check runs beside it, so that they start alike.
function(quellmoor_windows_program target)
  target_sources(${target} PRIVATE "${_quellmoor_program_rc}")
  if(MSVC)
    # CMake hands a .manifest source to MSVC's linker, which merges it into the one it embeds.
    target_sources(${target} PRIVATE "${QUELLMOOR_MANIFEST_FILE}")
  else()
    target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:QUELLMOOR_EMBED_MANIFEST>)
    set_property(SOURCE "${_quellmoor_program_rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
                 "${QUELLMOOR_MANIFEST_FILE}")
  endif()
endfunction()
quellmoor_windows_program(quellmoor)
