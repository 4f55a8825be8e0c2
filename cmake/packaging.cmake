# Installation and packages: a .deb for Linux; for Windows a .zip of the two programs and an
# installer (NSIS, built here by Debian's makensis): Program Files, a Start-menu entry, an
# uninstaller, and /S for a silent install.
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  # One installer of both programs: the packages by role are Debian's.
  set(CPACK_MONOLITHIC_INSTALL ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Logger diagnostic capture")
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
  # The scheduled task the installer offers, and the vendor's key, are resources/nsis's.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode
!include '${CMAKE_SOURCE_DIR}/resources/nsis/scheduled_task.nsh'")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Call QuorvaneOfferTask")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.QuorvaneRemoveTask")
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
  # Two packages by role: quorvane-cli for a collection server or a terminal (the command-line
  # program, logger-sim, the scheduled collection, the man pages of those, the examples), no Qt
  # in it; quorvane, the window program and its desktop entries, depending on quorvane-cli.
  set(window_doc ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
  set(cli_doc ${CMAKE_INSTALL_DATADIR}/doc/quorvane-cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvane.desktop
                ${CMAKE_SOURCE_DIR}/resources/quorvane-view.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  # What Debian's and AppStream's rules ask of a package: the copyright in the machine-readable
  # format (which says that no licence has been chosen yet), a changelog and the component's
  # metainfo. lintian accepts the copyright's LicenseRef- name as it is: nothing is overridden.
  configure_file(${CMAKE_SOURCE_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/resources/invalid.quorvane.quorvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  configure_file(${CMAKE_SOURCE_DIR}/resources/changelog.in ${CMAKE_BINARY_DIR}/resources/changelog
                 @ONLY)
  set(changelog ${CMAKE_BINARY_DIR}/resources/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/resources/changelog > ${changelog}
                     DEPENDS ${CMAKE_BINARY_DIR}/resources/changelog)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/copyright ${changelog} DESTINATION ${window_doc}
          COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/copyright ${changelog} DESTINATION ${cli_doc}
          COMPONENT cli)
  foreach(size 16 32)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorvane.png COMPONENT window)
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
    # Each page beside its program.
    if(page STREQUAL quorvane)
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
    else()
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
    endif()
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${manpages})
  # The scheduled collection: a service and its timer (not enabled), its settings, the user
  # they run as, and examples of the sites file they read and of alert rules on the metrics
  # they write.
  install(FILES ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane-collect.service
                ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane-collect.timer
          DESTINATION /lib/systemd/system COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/default/quorvane DESTINATION /etc/default
          COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/systemd/quorvane.sysusers
          DESTINATION lib/sysusers.d RENAME quorvane.conf COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/sites-example.csv
          DESTINATION ${cli_doc}/examples RENAME sites.csv COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/prometheus/quorvane-alerts.yml
          DESTINATION ${cli_doc}/examples COMPONENT cli)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli window)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SOURCE quorvane)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane developers <dev@quorvane.invalid>")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvane-cli)
  # Its files were the package quorvane's until the split: an older quorvane gives them up.
  set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "quorvane (<< ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "quorvane (<< ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
      ${CMAKE_SOURCE_DIR}/resources/deb/postinst ${CMAKE_SOURCE_DIR}/resources/deb/prerm
      ${CMAKE_SOURCE_DIR}/resources/deb/postrm ${CMAKE_SOURCE_DIR}/resources/deb/conffiles)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quorvane)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
  # The window runs its captures itself, and quorvane-cli comes with it: `apt install quorvane`
  # brings both, as when they were one package.
  set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # The first line of each is the package's synopsis: no summary for the .debs, else CPack puts
  # the project's one line before both.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_DEBIAN_CLI_DESCRIPTION
      "logger diagnostic capture: command line, nightly collection, simulator\nQuorvane sends a data logger its seven diagnostic requests over RS-232\n(usually a USB serial adapter) or a device server, copies every reply line\ninto a report file and decodes the logger's audit log from two memory dumps.\n\nThis package is what a terminal or a collection server needs: quorvane-cli,\nfor scripts and for collecting many loggers at once, its nightly collection\nas a systemd service and timer, and logger-sim, a simulated logger for\ntrying it. No window and no Qt: the window program is the package quorvane.")
  set(CPACK_DEBIAN_WINDOW_DESCRIPTION
      "logger diagnostic capture: the window program\nQuorvane sends a data logger its seven diagnostic requests over RS-232\n(usually a USB serial adapter) or a device server, copies every reply line\ninto a report file and decodes the logger's audit log from two memory dumps.\n\nThis package is the window program for a desktop (Qt 6), with its entries in\nthe desktop's menu; quorvane-cli comes with it.")
endif()
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
