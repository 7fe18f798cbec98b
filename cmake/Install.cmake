# What `cmake --install` lays down: the programs in bin, the broadcast helper where the application
# looks for it, the shipped data and icons in the resource folder (see ShippedData.cmake), and on
# Linux the desktop entry, AppStream metainfo and theme icons. Translations are compiled into the
# programs. The Debian package (packaging/Package.cmake) takes exactly this tree.
include(GNUInstallDirs)

set(SORAVEL_APP_ID io.github.soravel.Soravel)

install(TARGETS soravel soravel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET traktor_nowplaying)
    # On Linux a program only soravel starts stays off every user's PATH; elsewhere it sits beside
    # the application. The application finds it relative to its own folder, so any prefix works.
    if(UNIX AND NOT APPLE)
        set(SORAVEL_HELPER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/soravel)
        set(_soravel_helper_full_dir ${CMAKE_INSTALL_FULL_LIBEXECDIR}/soravel)
    else()
        set(SORAVEL_HELPER_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
        set(_soravel_helper_full_dir ${CMAKE_INSTALL_FULL_BINDIR})
    endif()
    install(TARGETS traktor_nowplaying RUNTIME DESTINATION ${SORAVEL_HELPER_INSTALL_DIR})
    file(RELATIVE_PATH _soravel_helper_subdir ${CMAKE_INSTALL_FULL_BINDIR}
         ${_soravel_helper_full_dir})
    if(_soravel_helper_subdir STREQUAL "")
        set(_soravel_helper_subdir .)
    endif()
    # Only the file that looks for the helper needs it; the rest of the library keeps its flags.
    set_source_files_properties(
        ${PROJECT_SOURCE_DIR}/src/soravel/listeners/traktor_helper_process.cpp
        TARGET_DIRECTORY soravel_core
        PROPERTIES COMPILE_DEFINITIONS "SORAVEL_HELPER_SUBDIR=\"${_soravel_helper_subdir}\"")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/icons/Soravel_128.png ${PROJECT_SOURCE_DIR}/icons/soravel.svg
        DESTINATION ${SORAVEL_RESOURCE_INSTALL_DIR}/icons)

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/data/linux/${SORAVEL_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/linux/${SORAVEL_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The icon theme: the SVG for any size, and bitmaps rendered from it for the sizes desktops
    # ask for first. 128 is the hand-finished bitmap the application also uses for its windows.
    set(SORAVEL_ICON_SIZES 16 22 24 32 48 64 256 512)
    set(_soravel_icon_dir ${PROJECT_BINARY_DIR}/icons)
    set(_soravel_icon_files)
    foreach(size ${SORAVEL_ICON_SIZES})
        list(APPEND _soravel_icon_files ${_soravel_icon_dir}/${size}.png)
    endforeach()
    add_executable(soravel_render_icon ${PROJECT_SOURCE_DIR}/packaging/render_icon.cpp)
    target_link_libraries(soravel_render_icon PRIVATE Qt6::Gui Qt6::Svg soravel_options)
    add_custom_command(
        OUTPUT ${_soravel_icon_files}
        COMMAND soravel_render_icon ${PROJECT_SOURCE_DIR}/icons/soravel.svg ${_soravel_icon_dir}
                ${SORAVEL_ICON_SIZES}
        DEPENDS soravel_render_icon ${PROJECT_SOURCE_DIR}/icons/soravel.svg
        COMMENT "Rendering the theme icons"
        VERBATIM)
    add_custom_target(soravel_icons ALL DEPENDS ${_soravel_icon_files})
    foreach(size ${SORAVEL_ICON_SIZES})
        install(FILES ${_soravel_icon_dir}/${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME soravel.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/icons/Soravel_128.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME soravel.png)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/soravel.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # What every Debian package carries: who made it and under which terms, with the licence of
    # the discography data the shipped store is compiled from.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/soravel)
endif()
