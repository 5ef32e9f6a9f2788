# A builder's hardening flags win over the project's, compile and link flags
# alike: configured with a distribution's flags that turn each of them off,
# the build adds none of its own; configured without, it adds them. Run as
#   cmake -DPROJECT_SOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -P builder_flags_test.cmake

# The flags the project adds to a release build where the builder sets none.
set(project_flags -fstack-protector-strong -D_FORTIFY_SOURCE=3 -z,relro -z,now -z,noexecstack)

# Configures a release build with the given compile and link flags, and
# returns in `out` what its build files say to run.
function(configure_with name cxx_flags link_flags out)
    set(dir "${BINARY_DIR}/builder_flags_${name}")
    file(REMOVE_RECURSE "${dir}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}" -B "${dir}" -G "${GENERATOR}"
                -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=${cxx_flags}"
                "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}"
        RESULT_VARIABLE result OUTPUT_QUIET
    )
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring with the ${name}'s flags failed")
    endif()
    # Ninja keeps every command in build.ninja; Makefiles, per target.
    file(GLOB_RECURSE files "${dir}/build.ninja" "${dir}/CMakeFiles/listsort.dir/flags.make"
         "${dir}/CMakeFiles/listsort.dir/link.txt")
    set(text "")
    foreach(file IN LISTS files)
        file(READ "${file}" content)
        string(APPEND text "${content}")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

configure_with(project "" "" text)
foreach(flag IN LISTS project_flags)
    string(FIND "${text}" "${flag}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the project's own ${flag} is missing where the builder sets none")
    endif()
endforeach()

configure_with(
    builder "-fno-stack-protector -D_FORTIFY_SOURCE=1"
    "-Wl,-z,norelro -Wl,-z,lazy -Wl,-z,execstack" text
)
foreach(flag IN LISTS project_flags)
    string(FIND "${text}" "${flag}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the project's ${flag} is added over the builder's own setting of it")
    endif()
endforeach()
message(STATUS "the builder's flags win")
