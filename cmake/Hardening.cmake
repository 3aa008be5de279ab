# Every build is hardened as Debian builds its own packages and as the OpenSSF guide for C and C++
# recommends: stack protector, stack clash and control-flow protection, checked standard containers,
# fortified C library calls, and a PIE whose relocations are bound at start-up and then read-only.
# Control-flow protection differs between machines (CET on x86-64, PAC and BTI on arm64, none that
# gcc offers on the others): cmake/architectures names it for each.
# A compiler for a machine the table does not know (clang's x86_64-pc-linux-gnu, Fedora's
# x86_64-redhat-linux) gets those of the flags that it accepts.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(hardening_flags -fstack-protector-strong -fstack-clash-protection)
if(XCROSS_MACHINE_FOUND)
  list(APPEND hardening_flags ${XCROSS_CONTROL_FLOW})
else()
  include(CheckCXXCompilerFlag)
  # clang takes a flag meant for another CPU with only a warning.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  set(CMAKE_REQUIRED_QUIET ON)
  set(accepted "")
  foreach(flag IN LISTS hardening_flags ITEMS -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "XCROSS_ACCEPTS${flag}" accepts)
    check_cxx_compiler_flag(${flag} ${accepts})
    if(${accepts})
      list(APPEND accepted ${flag})
    endif()
  endforeach()
  set(hardening_flags ${accepted})
  list(JOIN accepted " " accepted)
  message(STATUS "${XCROSS_COMPILER_TRIPLET} is no machine of cmake/architectures: hardened with "
                 "the flags the compiler accepts (${accepted}); packages cannot be made")
endif()

add_compile_options(
  ${hardening_flags}
  -D_GLIBCXX_ASSERTIONS
  # Fortified calls need the optimiser; Debug builds are for the sanitizers and valgrind instead.
  # The -U keeps a toolchain that fortifies by default from warning about the redefinition.
  "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
# --as-needed leaves out libm, which the C++ runtime names on some machines but xcross never calls.
add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,--as-needed)
