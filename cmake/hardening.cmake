# The usual hardening of an ELF program, for release builds: fortified C
# library calls, stack protector and stack clash protection, control-flow
# protection where the processor has it, a position-independent executable,
# full RELRO and a non-executable stack.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(LISTSORT_HARDENING "Harden release builds (fortify, stack protection, PIE, RELRO)" ON)
add_library(listsort_hardening INTERFACE)
if(NOT LISTSORT_HARDENING OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(release "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# Each flag where the compiler and the linker take it, as they say, not as
# the compiler's name suggests: Apple's clang has no -fcf-protection on ARM,
# and Apple's linker has no -z options (its programs are position-independent
# and their stacks non-executable anyway).
set(flags)
foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "LISTSORT_HAS${flag}" known)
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
        list(APPEND link_flags "LINKER:-z,${flag}")
    endif()
endforeach()
# _FORTIFY_SOURCE needs the optimiser, which only release builds run. Some
# compilers define it already: ours replaces theirs.
target_compile_options(
    listsort_hardening INTERFACE
    "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3;${flags}>"
)
target_link_options(listsort_hardening INTERFACE "$<${release}:${link_flags}>")
