# A builder's hardening flags win over the project's, compile and link flags
# alike, however the builder spells them: configured with a distribution's
# flags that turn each of them off, PIE included, the build adds none of its
# own, and the program it links is as the builder asked; configured without,
# it adds them, but fortifies only where the flags optimise. And a build as
# debhelper configures one (build type None, Debian's flags) is hardened as
# tools/check_hardening.sh wants it, and a PIE unless dpkg turns PIE off. Run as
#   cmake -DPROJECT_SOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -P builder_flags_test.cmake

# The compile flags the project adds to a release build where the builder sets none.
set(project_flags -fstack-protector-strong -D_FORTIFY_SOURCE=3)

find_program(READELF readelf REQUIRED)

# Configures a build of the given type with the given compile and link
# flags and builds its program; returns in `out` what its build files say to
# run, and in `marks` which of pie, relro, now and noexecstack the program has.
function(build_with name type cxx_flags link_flags out marks)
    set(dir "${BINARY_DIR}/builder_flags_${name}")
    file(REMOVE_RECURSE "${dir}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}" -B "${dir}" -G "${GENERATOR}"
                -DCMAKE_BUILD_TYPE=${type} "-DCMAKE_CXX_FLAGS=${cxx_flags}"
                "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}"
        RESULT_VARIABLE result OUTPUT_QUIET
    )
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring with the ${name}'s flags failed")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" --build "${dir}" --target listsort -j 4
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
    )
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "building with the ${name}'s flags failed:\n${output}")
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

    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${READELF}" -W --file-header --program-headers --dynamic
                "${dir}/listsort"
        OUTPUT_VARIABLE headers RESULT_VARIABLE result
    )
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "readelf cannot read ${dir}/listsort")
    endif()
    # A PIE is a shared object (DYN) that the loader may put anywhere; a
    # program of fixed addresses is an EXEC. readelf names them in the
    # builder's language.
    set(found)
    if(headers MATCHES "\n *Type: +DYN ")
        list(APPEND found pie)
    elseif(NOT headers MATCHES "\n *Type: +EXEC ")
        message(FATAL_ERROR "readelf names ${dir}/listsort neither a PIE nor a program:\n${headers}")
    endif()
    if(headers MATCHES "GNU_RELRO")
        list(APPEND found relro)
    endif()
    if(headers MATCHES "BIND_NOW|FLAGS[^\n]*NOW")
        list(APPEND found now)
    endif()
    if(headers MATCHES "GNU_STACK[^\n]* RW ")
        list(APPEND found noexecstack)
    endif()
    set(${marks} "${found}" PARENT_SCOPE)
    set(program "${dir}/listsort" PARENT_SCOPE)
endfunction()

build_with(project RelWithDebInfo "" "" text marks)
foreach(flag IN LISTS project_flags)
    string(FIND "${text}" "${flag}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the project's own ${flag} is missing where the builder sets none")
    endif()
endforeach()
if(NOT marks STREQUAL "pie;relro;now;noexecstack")
    message(FATAL_ERROR "the program has only '${marks}' of pie, relro, now and noexecstack where the builder sets none")
endif()

# Each spelling of `-z norelro -z lazy -z execstack` that gcc and clang pass
# to the linker, with no PIE.
set(spellings
    "comma=-Wl,-z,norelro -Wl,-z,lazy -Wl,-z,execstack"
    "apart=-Wl,-z -Wl,lazy -Wl,-z -Wl,norelro -Wl,-z -Wl,execstack"
    "xlinker=-Xlinker -z -Xlinker lazy -Xlinker -z -Xlinker norelro -Xlinker -z -Xlinker execstack"
    "joined=-Wl,-znorelro,-zlazy,-zexecstack"
)
foreach(spelling IN LISTS spellings)
    string(REGEX REPLACE "=.*" "" name "${spelling}")
    string(REGEX REPLACE "^[^=]*=" "" link_flags "${spelling}")
    build_with(builder_${name} RelWithDebInfo "-fno-stack-protector -D_FORTIFY_SOURCE=1 -fno-PIE" "-no-pie ${link_flags}" text marks)
    foreach(flag IN LISTS project_flags)
        string(FIND "${text}" "${flag}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "the project's ${flag} is added over the builder's own setting of it")
        endif()
    endforeach()
    if(NOT marks STREQUAL "")
        message(FATAL_ERROR "linked with '${link_flags}', the program still has '${marks}'")
    endif()
endforeach()

# Without the optimiser, where the C library fortifies nothing: the rest of
# the project's hardening, and no _FORTIFY_SOURCE.
build_with(unoptimised None "-O0 -g" "" text marks)
string(FIND "${text}" "-fstack-protector-strong" at)
if(at EQUAL -1 OR NOT marks STREQUAL "pie;relro;now;noexecstack")
    message(FATAL_ERROR "a build at -O0 lacks the project's hardening: it has '${marks}'")
endif()
string(FIND "${text}" "_FORTIFY_SOURCE" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "a build at -O0 is fortified")
endif()

# As debhelper configures it: build type None, the flags of dpkg-buildflags
# (CPPFLAGS with CXXFLAGS), which have no -z now; with DEB_BUILD_MAINT_OPTIONS
# as given. Without dpkg-buildflags, Debian's default flags.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
function(build_as_debian name options)
    set(cxx_flags "-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2")
    set(link_flags "-Wl,-z,relro")
    if(DPKG_BUILDFLAGS)
        foreach(what IN ITEMS CXXFLAGS CPPFLAGS LDFLAGS)
            execute_process(
                COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=${options}" "${DPKG_BUILDFLAGS}" --get ${what}
                OUTPUT_VARIABLE ${what} OUTPUT_STRIP_TRAILING_WHITESPACE
            )
        endforeach()
        set(cxx_flags "${CXXFLAGS} ${CPPFLAGS}")
        set(link_flags "${LDFLAGS}")
    endif()
    build_with(${name} None "${cxx_flags}" "${link_flags}" text marks)
    set(marks "${marks}" PARENT_SCOPE)
    set(program "${program}" PARENT_SCOPE)
endfunction()

build_as_debian(debian "")
execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/tools/check_hardening.sh" "${program}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the build as debhelper configures it is not hardened:\n${output}")
endif()
# dpkg turns PIE off by a specs file of its own, in both flags.
if(DPKG_BUILDFLAGS)
    build_as_debian(debian_no_pie hardening=-pie)
    if(NOT marks STREQUAL "relro;now;noexecstack")
        message(FATAL_ERROR "built with Debian's hardening=-pie, the program has '${marks}' of pie, relro, now and noexecstack")
    endif()
endif()
message(STATUS "the builder's flags win, and a distribution's build is hardened")
