# Warnings for every target of the project.
set(KVA_WARNING_FLAGS -Wall -Wextra -Wshadow=local -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND KVA_WARNING_FLAGS -Wno-unknown-warning-option)
endif()
if(KVA_WERROR)
  list(APPEND KVA_WARNING_FLAGS -Werror)
endif()
