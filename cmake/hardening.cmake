# The usual hardening of an ELF program, for release builds: fortified C
# library calls, stack protector and stack clash protection, control-flow
# protection where the processor has it, a position-independent executable,
# full RELRO and a non-executable stack.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(LISTSORT_HARDENING "Harden release builds (fortify, stack protection, PIE, RELRO)" ON)
add_library(listsort_hardening INTERFACE)
if(NOT LISTSORT_HARDENING OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(release "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
set(flags -fstack-protector-strong -fstack-clash-protection)
check_cxx_compiler_flag(-fcf-protection LISTSORT_HAS_CF_PROTECTION)
if(LISTSORT_HAS_CF_PROTECTION)
    list(APPEND flags -fcf-protection)
endif()
# _FORTIFY_SOURCE needs the optimiser, which only release builds run. Some
# compilers define it already: ours replaces theirs.
target_compile_options(
    listsort_hardening INTERFACE
    "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3;${flags}>"
)
target_link_options(
    listsort_hardening INTERFACE
    "$<${release}:LINKER:-z,relro,-z,now;LINKER:-z,noexecstack>"
)
