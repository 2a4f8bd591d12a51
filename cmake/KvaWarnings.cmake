# Warnings for every target of the project.
set(KVA_WARNING_FLAGS -Wall -Wextra -Wshadow=local -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND KVA_WARNING_FLAGS -Wno-unknown-warning-option)
endif()
if(KVA_WERROR)
  list(APPEND KVA_WARNING_FLAGS -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's flow-based buffer checks misfire on inlined standard library
    # copies at -O3; they stay warnings. Real bounds faults are the business of
    # the sanitizer build and the fuzzers.
    list(APPEND KVA_WARNING_FLAGS -Wno-error=stringop-overflow -Wno-error=array-bounds
         -Wno-error=restrict -Wno-error=stringop-overread)
  endif()
endif()
