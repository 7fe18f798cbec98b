# What `cmake --install` lays down: the programs in bin, the shipped data and icons in the resource
# folder (see ShippedData.cmake), and on Linux the desktop entry, AppStream metainfo and theme icons.
# Translations are compiled into the programs.
include(GNUInstallDirs)

install(TARGETS soravel soravel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET traktor_nowplaying)
    # The Traktor listener looks for the helper beside the application first.
    install(TARGETS traktor_nowplaying RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/icons/Soravel_128.png ${PROJECT_SOURCE_DIR}/icons/soravel.svg
        DESTINATION ${SORAVEL_RESOURCE_INSTALL_DIR}/icons)

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/data/linux/org.soravel.Soravel.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/linux/org.soravel.Soravel.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/Soravel_128.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME soravel.png)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/soravel.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
