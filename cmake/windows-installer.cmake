# The Windows installer: what `cmake --build <tree> --target package` puts into a 64-bit NSIS
# installer (CPack), and where it puts it. Included from the top-level CMakeLists for Windows builds.
#
# The viewer reads its shaders from the folder compiled into it, QUELLMOOR_SHADER_DIR, so the
# installer installs the viewer and the pair into exactly that folder and offers no other: it has
# no folder page, and a /D= on its command line is overridden.

string(REGEX MATCH "^[A-Za-z]:/" _quellmoor_drive "${QUELLMOOR_SHADER_DIR}")
if(NOT _quellmoor_drive)
  message(WARNING "QUELLMOOR_SHADER_DIR '${QUELLMOOR_SHADER_DIR}' is no Windows folder (like "
                  "'C:/Program Files/Quellmoor 9'): an installer made from this tree installs there all the same")
endif()

install(TARGETS quellmoor RUNTIME DESTINATION .)
# DLLs of imported libraries, if any (none from the mingw-w64 build, which links GLFW statically).
install(FILES $<TARGET_RUNTIME_DLLS:quellmoor> DESTINATION .)
install(FILES shaders/Quellmoor.vert shaders/Quellmoor.frag DESTINATION .)

# The folder split as NSIS wants it, with Windows' backslashes: "C:\Program Files" and "Quellmoor 9".
string(REPLACE "/" "\\" _quellmoor_install_folder "${QUELLMOOR_SHADER_DIR}")
get_filename_component(_quellmoor_install_root "${QUELLMOOR_SHADER_DIR}" DIRECTORY)
get_filename_component(_quellmoor_install_name "${QUELLMOOR_SHADER_DIR}" NAME)
string(REPLACE "/" "\\" _quellmoor_install_root "${_quellmoor_install_root}")

set(CPACK_GENERATOR NSIS)
set(CPACK_VERBATIM_VARIABLES TRUE)  # the values below reach NSIS as written, backslashes and all
set(CPACK_PACKAGE_NAME "${QUELLMOOR_PRODUCT_NAME}")
set(CPACK_PACKAGE_VENDOR "${QUELLMOOR_PUBLISHER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "An OpenGL 4.5 viewer of two walls under an orbiting camera")
set(CPACK_PACKAGE_FILE_NAME "Quellmoor-9-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${_quellmoor_install_name}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quellmoor 9")
# quellmoor.exe appears in the Start menu as "Quellmoor 9".
set(CPACK_PACKAGE_EXECUTABLES quellmoor "Quellmoor 9")

set(CPACK_NSIS_PACKAGE_NAME "Quellmoor 9")
set(CPACK_NSIS_DISPLAY_NAME "Quellmoor 9")
set(CPACK_NSIS_INSTALL_ROOT "${_quellmoor_install_root}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "quellmoor.exe")
set(CPACK_NSIS_COMPRESSOR lzma)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
# No licence page, and in its place the folder page made to skip itself (the hook must come just
# before the page in CPack's script, and that is where the licence page goes).
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_LICENSE_PAGE "!define MUI_PAGE_CUSTOMFUNCTION_PRE quellmoorSkipFolderPage")
# A 64-bit installer for a 64-bit program: it writes the 64-bit registry and Program Files, and
# wine's 64-bit-only build can run it.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\nFunction quellmoorSkipFolderPage\n  Abort\nFunctionEnd")
# Sharp at every display scale: NSIS declares itself DPI-aware in its own manifest.
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The installer's own version resource, which its Properties and the elevation prompt show, from the
# project's one version as the viewer's is (cmake/windows-program.cmake).
string(APPEND CPACK_NSIS_DEFINES "
VIProductVersion ${QUELLMOOR_VERSION_QUAD}
VIFileVersion ${QUELLMOOR_VERSION_QUAD}
VIAddVersionKey ProductName \"${QUELLMOOR_PRODUCT_NAME}\"
VIAddVersionKey ProductVersion \"${PROJECT_VERSION}\"
VIAddVersionKey CompanyName \"${QUELLMOOR_PUBLISHER}\"
VIAddVersionKey LegalCopyright \"${QUELLMOOR_COPYRIGHT}\"
VIAddVersionKey FileDescription \"${QUELLMOOR_PRODUCT_NAME} Setup\"
VIAddVersionKey FileVersion \"${PROJECT_VERSION}\"
VIAddVersionKey OriginalFilename \"${CPACK_PACKAGE_FILE_NAME}.exe\"")

# Apps & features beyond what CPack registers: the size, as the files installed add up (in KiB, once
# the uninstaller is written too), the folder, and the uninstall to run without asking. The project
# has no web address of its own, so there is no URLInfoAbout.
set(_quellmoor_uninstall_key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
string(APPEND CPACK_NSIS_DEFINES "\n!include FileFunc.nsh")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "\${GetSize} \"$INSTDIR\" \"/S=0K\" $0 $1 $2
  WriteRegDWORD SHCTX \"${_quellmoor_uninstall_key}\" EstimatedSize $0
  WriteRegStr SHCTX \"${_quellmoor_uninstall_key}\" InstallLocation \"$INSTDIR\"
  WriteRegStr SHCTX \"${_quellmoor_uninstall_key}\" QuietUninstallString '\"$INSTDIR\\Uninstall.exe\" /S'")
# CPack's uninstaller deletes the installer's key under the publisher's, HKLM\Software\Quellmoor\Quellmoor 9,
# and leaves the publisher's key itself; gone too once it holds nothing of another program of ours.
string(APPEND CPACK_NSIS_DEFINES "
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"
FunctionEnd")
# The folder is the compiled-in one whatever the command line (/D=) or the account type said; the
# empty folder CPack's script has just made for another choice goes again.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS
    "StrCpy $0 $INSTDIR\n  StrCpy $INSTDIR \"${_quellmoor_install_folder}\"\n  SetOutPath \"$INSTDIR\"\n  RMDir $0")

include(CPack)
