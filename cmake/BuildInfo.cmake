# The build identifier (short revision hash + revision count) is taken from git at build time,
# so a rebuild after a commit picks up the new value without reconfiguring.
set(SORAVEL_BUILD_INFO_CPP "${PROJECT_BINARY_DIR}/generated/build_info.cpp")
add_custom_target(soravel_build_info
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DOUTPUT=${SORAVEL_BUILD_INFO_CPP}
        -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
    BYPRODUCTS ${SORAVEL_BUILD_INFO_CPP}
    COMMENT "Reading the build identifier from git"
    VERBATIM)
