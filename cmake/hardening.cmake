# The usual hardening of an ELF program, in every build type: fortified C
# library calls where the optimiser runs, stack protector and stack clash
# protection, control-flow protection where the processor has it, a
# position-independent executable, full RELRO and a non-executable stack.
# Every build type, since a distribution builds its own (debhelper's None,
# Fedora's empty one) with its own flags, which may not have them all.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(LISTSORT_HARDENING "Harden every build where the builder's flags do not (fortify, stack protection, PIE, RELRO)" ON)
add_library(listsort_hardening INTERFACE)
if(NOT LISTSORT_HARDENING OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

# A builder's own flags win: a distribution passes its hardening in
# CXXFLAGS, CPPFLAGS and LDFLAGS (CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS
# here). A compile flag below is added only where the builder's name no
# setting of it; the link flags go before the builder's on the link line,
# where the last -z of a kind wins, however the builder spells theirs.
# LISTSORT_HARDENING=OFF adds none.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(builder_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")

# A PIE where the builder's flags say nothing of it: CMake puts its -fPIE
# and -pie after the builder's flags, where they would undo a -no-pie,
# -fno-PIE or Debian's hardening=-pie (a specs file). -fPIC alone asks only
# for position-independent objects, which a PIE is made of.
set(builder_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
set(pie_settings "-f(no-)?(pie|PIE)" "-fno-(pic|PIC)" "-(no-|static-)?pie" "-specs=[^ ]*pie[^ ]*")
list(JOIN pie_settings "|" pie_settings)
check_pie_supported(LANGUAGES CXX)
if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT " ${builder_flags} ${builder_link_flags} " MATCHES
                                                     " (${pie_settings}) ")
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Each flag where the compiler and the linker take it, as they say, not as
# the compiler's name suggests: Apple's clang has no -fcf-protection on ARM,
# and Apple's linker has no -z options (its programs are position-independent
# and their stacks non-executable anyway). Taken as it will be used, with
# warnings as errors: GCC takes the stack protector on hppa and alpha with a
# warning that the target does not support it, on every compile after.
set(required_flags "${CMAKE_REQUIRED_FLAGS}")
string(APPEND CMAKE_REQUIRED_FLAGS " -Werror")
set(flags)
foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    # -fstack-protector-strong gives way to any -f(no-)stack-protector*.
    string(REGEX REPLACE "^-f|-strong$" "" setting "${flag}")
    if(builder_flags MATCHES "-f(no-)?${setting}")
        continue()
    endif()
    string(MAKE_C_IDENTIFIER "LISTSORT_TAKES${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
        list(APPEND flags ${flag})
    endif()
endforeach()
set(link_flags)
foreach(flag IN ITEMS relro now noexecstack)
    string(MAKE_C_IDENTIFIER "LISTSORT_LINKS_Z_${flag}" known)
    check_linker_flag(CXX "LINKER:-z,${flag}" ${known})
    if(${known})
        string(APPEND link_flags " -Wl,-z,${flag}")
    endif()
endforeach()
set(CMAKE_REQUIRED_FLAGS "${required_flags}")

# Into the rule that links every program, right before the builder's flags.
if(link_flags)
    set(rule "${CMAKE_CXX_LINK_EXECUTABLE}")
    string(REPLACE "<LINK_FLAGS>" "${link_flags} <LINK_FLAGS>" CMAKE_CXX_LINK_EXECUTABLE "${rule}")
    if(CMAKE_CXX_LINK_EXECUTABLE STREQUAL rule)
        message(FATAL_ERROR "The rule that links a program has no <LINK_FLAGS>: ${rule}")
    endif()
endif()

# _FORTIFY_SOURCE needs the optimiser (without it glibc fortifies nothing): in
# the release build types, and in any other whose flags optimise, as
# debhelper's -O2 does. Some compilers define it already, to a lower level:
# ours replaces theirs, but never a level the builder set.
if(NOT builder_flags MATCHES "_FORTIFY_SOURCE")
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${builder_flags}")
    list(POP_BACK levels level)
    if(multi_config)
        set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    elseif(level AND NOT level MATCHES "-O0$")
        set(optimised 1)
    else()
        set(optimised 0)
    endif()
    target_compile_options(listsort_hardening INTERFACE "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
target_compile_options(listsort_hardening INTERFACE ${flags})
