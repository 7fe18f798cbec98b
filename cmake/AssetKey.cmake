# Key material of the shipped asset container. The defaults are the development values; a release
# build passes its own through -DSORAVEL_ASSET_KEY_FILE=<file> holding three lines:
#   mask A (64 hex digits), mask B (64 hex digits), info label (17 ASCII characters).
# The values are compiled in and never printed.
set(SORAVEL_ASSET_KEY_FILE "" CACHE FILEPATH "File with the asset container key masks and label")
set(SORAVEL_ASSET_MASK_A "3b9f1c0e7a52d4e86f10a9c3577e2b14d8c60f93a1e54b2279c03d6e8f1a5b40")
set(SORAVEL_ASSET_MASK_B "c41e7d2a905f36b8e2a41c7d09f3658ab70e1d4c26f9835e40b7a1c9d35e2f07")
set(SORAVEL_ASSET_INFO "soravel-asset-v01")
if(SORAVEL_ASSET_KEY_FILE)
    file(STRINGS "${SORAVEL_ASSET_KEY_FILE}" _key_lines)
    list(LENGTH _key_lines _n)
    if(NOT _n EQUAL 3)
        message(FATAL_ERROR "SORAVEL_ASSET_KEY_FILE must hold exactly three lines")
    endif()
    list(GET _key_lines 0 SORAVEL_ASSET_MASK_A)
    list(GET _key_lines 1 SORAVEL_ASSET_MASK_B)
    list(GET _key_lines 2 SORAVEL_ASSET_INFO)
endif()
string(LENGTH "${SORAVEL_ASSET_INFO}" _info_len)
if(NOT _info_len EQUAL 17)
    message(FATAL_ERROR "The asset info label must be 17 characters long")
endif()
