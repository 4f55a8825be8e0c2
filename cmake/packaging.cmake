# Installation and packages: a .deb for Linux; for Windows a .zip of the two programs and an
# installer (NSIS, built here by Debian's makensis): Program Files, a Start-menu entry, an
# uninstaller, and /S for a silent install.
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME "quorvane-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvane")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quorvane")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME "Quorvane ${PROJECT_VERSION}")
  set(CPACK_NSIS_PACKAGE_NAME "Quorvane ${PROJECT_VERSION}")
  set(CPACK_NSIS_MUI_ICON "${CMAKE_SOURCE_DIR}/resources/quorvane.ico")
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_SOURCE_DIR}/resources/quorvane.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "quorvane.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MODIFY_PATH OFF)
  # A 64-bit installer for 64-bit programs (and a 64-bit Wine, which cannot run 32-bit ones).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # The Start-menu entries: the window program, as on the Linux desktop, the same opening the
  # view of the report it captures, and the view of any report without a capture.
  set(CPACK_PACKAGE_EXECUTABLES "quorvane" "Quorvane")
  set(CPACK_NSIS_CREATE_ICONS_EXTRA
      "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Quorvane (view after capture).lnk' '$INSTDIR\\\\quorvane.exe' '--view'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Quorvane report view.lnk' '$INSTDIR\\\\quorvane.exe' '--view-report'")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA
      "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Quorvane (view after capture).lnk'
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Quorvane report view.lnk'")
else()
  install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvane.desktop
                ${CMAKE_SOURCE_DIR}/resources/quorvane-view.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # What Debian's and AppStream's rules ask of a package: the copyright in the machine-readable
  # format (which says that no licence has been chosen yet), a changelog and the component's
  # metainfo. lintian accepts the copyright's LicenseRef- name as it is: nothing is overridden.
  configure_file(${CMAKE_SOURCE_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  configure_file(${CMAKE_SOURCE_DIR}/resources/changelog.in ${CMAKE_BINARY_DIR}/resources/changelog
                 @ONLY)
  set(changelog ${CMAKE_BINARY_DIR}/resources/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/resources/changelog > ${changelog}
                     DEPENDS ${CMAKE_BINARY_DIR}/resources/changelog)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
  foreach(size 16 32)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorvane.png)
  endforeach()
  set(manpages)
  foreach(page quorvane quorvane-cli logger-sim)
    # The version in each page's title comes from project(VERSION).
    configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/man/${page}.1 > ${compressed}
                       DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1)
    list(APPEND manpages ${compressed})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${manpages})
  install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The scheduled collection: a service and its timer (not enabled), the user they run as,
  # and examples of the sites file they read and of alert rules on the metrics they write.
  install(FILES ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane-collect.service
                ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane-collect.timer
          DESTINATION /lib/systemd/system)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane.sysusers
          DESTINATION lib/sysusers.d RENAME quorvane.conf)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/sites-example.csv
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane/examples RENAME sites.csv)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/prometheus/quorvane-alerts.yml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane/examples)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/deb/postinst
                                         ${CMAKE_SOURCE_DIR}/resources/deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane developers <dev@quorvane.invalid>")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Captures a data logger's diagnostic report over a serial port\n Quorvane sends a logger its seven diagnostic requests over RS-232 (usually a\n USB serial adapter), copies every reply line into a report file and decodes\n the logger's audit log from two memory dumps. Includes the window program,\n quorvane-cli for scripts and logger-sim, a simulated logger for trying it.")
endif()
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Logger diagnostic capture")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
