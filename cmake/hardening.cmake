# Hardening as Debian builds its packages: fortified string and memory calls,
# stack protection, a position-independent program, and relocations read-only
# and resolved at load. Fortifying needs the optimiser, so a Debug build leaves
# it out. The sanitizer and fuzzing builds are never shipped and check memory
# themselves: fortified calls would go past their interceptors.
if(NOT ZL_SANITIZE AND NOT ZL_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
