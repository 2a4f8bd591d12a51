# The running-saver comparison: the Windows saver under Wine against
# kvamake render of the Linux saver. Its measuring tool is built natively;
# the Windows build runs the comparison with the tool and kvamake of a
# native build (KVA_NATIVE_BUILD; skipped without one).
if(NOT KVA_WINDOWS AND TARGET kvamake_core)
  add_executable(running_saver ${CMAKE_CURRENT_LIST_DIR}/running_saver.cpp)
  target_compile_options(running_saver PRIVATE ${KVA_WARNING_FLAGS})
  target_link_libraries(running_saver PRIVATE kvamake_core)
endif()
if(KVA_WINDOWS AND TARGET kvasaver)
  add_test(NAME wine_running_saver
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/running_saver.sh ${KVA_NATIVE_BUILD} $<TARGET_FILE:kvasaver>)
  set_tests_properties(wine_running_saver PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
