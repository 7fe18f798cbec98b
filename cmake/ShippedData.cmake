# Shipped data: the recordings store and the title, orchestra and singer lexicons (with the
# exception table), compiled from the licensed discographies in data/discographies by
# `soravel-cli store build`. The build tree gets them in plain form under
# ${PROJECT_BINARY_DIR}/data (recordings.db, source/*.csv); `install` copies them to the resource
# folder, inside the asset container when SORAVEL_ENCRYPT_ASSETS is ON, with the data set's
# licence and notice.
#
# Include after the soravel-cli target exists.

include(GNUInstallDirs)

option(SORAVEL_ENCRYPT_ASSETS "Install the shipped data inside the encrypted asset container" OFF)
if(WIN32)
    set(_soravel_default_resources "${CMAKE_INSTALL_BINDIR}")
else()
    set(_soravel_default_resources "${CMAKE_INSTALL_DATADIR}/soravel")
endif()
set(SORAVEL_RESOURCE_INSTALL_DIR "${_soravel_default_resources}" CACHE STRING
    "Folder, relative to the install prefix, that receives the application's shipped data")
# A cross build points this at a soravel-cli that runs on the build machine.
set(SORAVEL_STORE_COMPILER soravel-cli CACHE STRING
    "Target or program that compiles the shipped data (soravel-cli store build)")

set(SORAVEL_DISCOGRAPHY_DIR ${PROJECT_SOURCE_DIR}/data/discographies)
file(GLOB SORAVEL_DISCOGRAPHIES CONFIGURE_DEPENDS ${SORAVEL_DISCOGRAPHY_DIR}/*.csv)
if(NOT SORAVEL_DISCOGRAPHIES)
    message(FATAL_ERROR "No discography CSV files in ${SORAVEL_DISCOGRAPHY_DIR}")
endif()

# The files one compiler run writes into `dir`.
function(soravel_data_files dir out_var)
    set(files ${dir}/recordings.db)
    foreach(table title orchestra singer exceptions)
        list(APPEND files ${dir}/source/${table}.csv)
    endforeach()
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

set(SORAVEL_DATA_DIR ${PROJECT_BINARY_DIR}/data)
soravel_data_files(${SORAVEL_DATA_DIR} SORAVEL_DATA_FILES)
add_custom_command(
    OUTPUT ${SORAVEL_DATA_FILES}
    COMMAND ${SORAVEL_STORE_COMPILER} store build
            --source ${SORAVEL_DISCOGRAPHY_DIR} --out ${SORAVEL_DATA_DIR}
    DEPENDS ${SORAVEL_DISCOGRAPHIES} ${SORAVEL_STORE_COMPILER}
    COMMENT "Compiling the recordings store and lexicons from the discographies"
    VERBATIM)
set(SORAVEL_INSTALLED_DATA_DIR ${SORAVEL_DATA_DIR})
set(SORAVEL_ALL_DATA_FILES ${SORAVEL_DATA_FILES})

if(SORAVEL_ENCRYPT_ASSETS)
    # A second run writes the containers, so the plain files for development stay as they are.
    set(SORAVEL_PACKAGED_DATA_DIR ${PROJECT_BINARY_DIR}/packaged-data)
    soravel_data_files(${SORAVEL_PACKAGED_DATA_DIR} SORAVEL_PACKAGED_DATA_FILES)
    add_custom_command(
        OUTPUT ${SORAVEL_PACKAGED_DATA_FILES}
        COMMAND ${SORAVEL_STORE_COMPILER} store build
                --source ${SORAVEL_DISCOGRAPHY_DIR} --out ${SORAVEL_PACKAGED_DATA_DIR} --encrypt
        DEPENDS ${SORAVEL_DISCOGRAPHIES} ${SORAVEL_STORE_COMPILER}
        COMMENT "Compiling the recordings store and lexicons into the asset container"
        VERBATIM)
    set(SORAVEL_INSTALLED_DATA_DIR ${SORAVEL_PACKAGED_DATA_DIR})
    list(APPEND SORAVEL_ALL_DATA_FILES ${SORAVEL_PACKAGED_DATA_FILES})
endif()

add_custom_target(soravel_data ALL DEPENDS ${SORAVEL_ALL_DATA_FILES})

install(FILES ${SORAVEL_INSTALLED_DATA_DIR}/recordings.db
        DESTINATION ${SORAVEL_RESOURCE_INSTALL_DIR})
soravel_data_files(${SORAVEL_INSTALLED_DATA_DIR} _soravel_installed_files)
list(REMOVE_ITEM _soravel_installed_files ${SORAVEL_INSTALLED_DATA_DIR}/recordings.db)
install(FILES ${_soravel_installed_files} DESTINATION ${SORAVEL_RESOURCE_INSTALL_DIR}/source)
# The data set's licence asks for its notice to travel with every copy of the data.
install(FILES ${SORAVEL_DISCOGRAPHY_DIR}/LICENSE ${SORAVEL_DISCOGRAPHY_DIR}/NOTICE
        DESTINATION ${SORAVEL_RESOURCE_INSTALL_DIR}/licenses/tango-discographies)
