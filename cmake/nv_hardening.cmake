# Hardening of every binary: position-independent executables, a stack
# protector and stack-clash probes, fortified libc calls where the optimiser can see buffer sizes
# (so not in a Debug build, where _FORTIFY_SOURCE does nothing and warns),
# control-flow protection where the compiler has it, and a read-only GOT
# with every symbol bound at start-up (full RELRO, BIND_NOW).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
check_cxx_compiler_flag(-fcf-protection NV_HAVE_CF_PROTECTION)
if(NV_HAVE_CF_PROTECTION AND NOT NV_FUZZ)
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)
