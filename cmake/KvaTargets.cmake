# Helpers that make one library per subsystem folder and one test binary per
# test folder, so adding a source file never needs an edit here.

# kva_subsystem(NAME DIR [DEPS ...]): a static library from DIR/*.cpp, or an
# interface library while the folder has no sources yet.
function(kva_subsystem name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${KVA_WARNING_FLAGS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# kva_source_is_posix_only(FILE OUT): true when the file uses the POSIX test API,
# which the Windows build does not have, directly or through a header of the
# test tree that it includes.
function(kva_source_is_posix_only file out)
  set(${out} OFF PARENT_SCOPE)
  file(STRINGS ${file} hits REGEX "#include \"platform/posix/")
  if(hits)
    set(${out} ON PARENT_SCOPE)
    return()
  endif()
  get_filename_component(here ${file} DIRECTORY)
  file(STRINGS ${file} local_includes REGEX "^#include \"[^\"]+[.]h\"")
  foreach(line ${local_includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
    foreach(dir ${here} ${PROJECT_SOURCE_DIR}/tests)
      if(EXISTS ${dir}/${header})
        file(STRINGS ${dir}/${header} nested REGEX "#include \"platform/posix/")
        if(nested)
          set(${out} ON PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# kva_test_folder(NAME DIR [LIBS ...]): one GoogleTest binary from DIR/*.cpp,
# its cases labelled DIR (ctest -L DIR runs them).
# In the Windows build, files that include the POSIX test API are left out.
function(kva_test_folder name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(kept)
  foreach(s ${sources})
    kva_source_is_posix_only(${s} posix_only)
    if(NOT (KVA_WINDOWS AND posix_only))
      list(APPEND kept ${s})
    endif()
  endforeach()
  if(NOT kept)
    return()
  endif()
  add_executable(${name} ${kept})
  target_compile_options(${name} PRIVATE ${KVA_WARNING_FLAGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} kva_testsupport GTest::gtest GTest::gmock kva_gtest_main)
  if(KVA_WINDOWS)
    target_link_options(${name} PRIVATE -static)
    set_target_properties(${name} PROPERTIES SUFFIX ".exe")
    set_property(GLOBAL APPEND PROPERTY KVA_WINDOWS_TESTS ${name})
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests
                         PROPERTIES ENVIRONMENT "KVA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests" LABELS ${dir}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kva_label_script_tests(): labels the tests that add_test made in this
# folder by their subsystem, read from the test's name: a name that starts
# with one of the subsystem folders gets that folder; wine_* are "windows",
# the install and hack tests "desktop", the README's "kvamake".
function(kva_label_script_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    string(REGEX MATCH "^[a-z0-9]+" head ${t})
    if(head STREQUAL "wine")
      set(label windows)
    elseif(head MATCHES "^(install|desktop|xscreensaver|linux)$")
      set(label desktop)
    elseif(head STREQUAL "readme")
      set(label kvamake)
    else()
      set(label ${head})
    endif()
    # A label given with the test (desktop: it starts an X server) stays.
    get_test_property(${t} LABELS given)
    if(given)
      list(APPEND given ${label})
      list(REMOVE_DUPLICATES given)
      set(label "${given}")
    endif()
    set_tests_properties(${t} PROPERTIES LABELS "${label}")
  endforeach()
endfunction()
