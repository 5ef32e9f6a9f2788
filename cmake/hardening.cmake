# The usual hardening of an ELF program, for release builds: fortified C
# library calls, stack protector and stack clash protection, control-flow
# protection where the processor has it, a position-independent executable,
# full RELRO and a non-executable stack.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(LISTSORT_HARDENING "Harden release builds where the builder's flags do not (fortify, stack protection, PIE, RELRO)" ON)
add_library(listsort_hardening INTERFACE)
if(NOT LISTSORT_HARDENING OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

# A builder's own flags win: a distribution passes its hardening in
# CXXFLAGS, CPPFLAGS and LDFLAGS (CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS
# here), and each flag below is added only where the builder's name no
# setting of it. LISTSORT_HARDENING=OFF adds none.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(builder_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(builder_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

check_pie_supported(LANGUAGES CXX)
if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

set(release "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# Each flag where the compiler and the linker take it, as they say, not as
# the compiler's name suggests: Apple's clang has no -fcf-protection on ARM,
# and Apple's linker has no -z options (its programs are position-independent
# and their stacks non-executable anyway).
set(flags)
foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    # -fstack-protector-strong gives way to any -f(no-)stack-protector*.
    string(REGEX REPLACE "^-f|-strong$" "" setting "${flag}")
    if(builder_flags MATCHES "-f(no-)?${setting}")
        continue()
    endif()
    string(MAKE_C_IDENTIFIER "LISTSORT_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
        list(APPEND flags ${flag})
    endif()
endforeach()
# Each -z flag gives way to the builder's setting of it either way: relro to
# norelro, now to lazy, noexecstack to execstack.
set(link_flags)
foreach(flag_and_opposite IN ITEMS relro:norelro now:lazy noexecstack:execstack)
    string(REPLACE ":" ";" pair "${flag_and_opposite}")
    list(GET pair 0 flag)
    list(GET pair 1 opposite)
    if(builder_link_flags MATCHES "(^|[ ,])-?z,?[ ]*(${flag}|${opposite})([ ,]|$)")
        continue()
    endif()
    string(MAKE_C_IDENTIFIER "LISTSORT_LINKS_Z_${flag}" known)
    check_linker_flag(CXX "LINKER:-z,${flag}" ${known})
    if(${known})
        list(APPEND link_flags "LINKER:-z,${flag}")
    endif()
endforeach()
# _FORTIFY_SOURCE needs the optimiser, which only release builds run. Some
# compilers define it already, to a lower level: ours replaces theirs, but
# never a level the builder set.
if(NOT builder_flags MATCHES "_FORTIFY_SOURCE")
    list(PREPEND flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
endif()
target_compile_options(listsort_hardening INTERFACE "$<${release}:${flags}>")
target_link_options(listsort_hardening INTERFACE "$<${release}:${link_flags}>")
