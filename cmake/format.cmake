# format-check fails on any C++ file whose layout differs from .clang-format;
# format-fix rewrites them.
find_program(LISTSORT_CLANG_FORMAT clang-format)
if(NOT LISTSORT_CLANG_FORMAT)
    return()
endif()
file(
    GLOB_RECURSE LISTSORT_FORMATTED_SOURCES CONFIGURE_DEPENDS
    RELATIVE "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.h"
    "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.h"
    "${PROJECT_SOURCE_DIR}/tools/*.cpp"
)
add_custom_target(
    format-check
    COMMAND "${LISTSORT_CLANG_FORMAT}" --dry-run --Werror ${LISTSORT_FORMATTED_SOURCES}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Checking the layout of the C++ sources"
    VERBATIM
)
add_custom_target(
    format-fix
    COMMAND "${LISTSORT_CLANG_FORMAT}" -i ${LISTSORT_FORMATTED_SOURCES}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Laying out the C++ sources"
    VERBATIM
)
