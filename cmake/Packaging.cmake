# Installation and the Debian package (cpack -G DEB in the build folder).
#
#   bin/RUZivoduv, bin/ruz-tool          the launcher and the staff's command-line companion
#   bin/ruz-tool-full                    ruz-tool's commands beyond list and unzip (ruz-tool runs it)
#   bin/ruzivoduv                        start script of the menu entry: the launcher keeps its
#                                        files beside its executable, so each player runs a copy
#                                        in ~/.local/share/ruzivoduv
#   lib/ruzivoduv/demo-patcher, -client  the demo shard's patch tool and game client (ruz-tool demo)
#   lib/ruzivoduv/ruz-serve              the download folder over HTTP (ruz-tool serve)
#   share/applications, share/icons      the menu entry and the icon
include(GNUInstallDirs)

install(TARGETS RUZivoduv ruz-tool ruz-tool-full RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/ruzivoduv.sh
    DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ruzivoduv)
install(TARGETS demo-patcher demo-client ruz-serve RUNTIME DESTINATION lib/ruzivoduv)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ruzivoduv.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/app-icon.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ruzivoduv.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/app-icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ruzivoduv.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruzivoduv)
set(CPACK_PACKAGE_VENDOR "TheQM")
set(CPACK_PACKAGE_CONTACT "TheQM Staff <staff@theqm.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher and updater for the TheQM game shard")
set(CPACK_PACKAGE_DESCRIPTION
    "RU-Zivoduv brings a CD installation of the game to the version the TheQM shard needs and starts the game client against one of the shard's login servers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
include(CPack)
