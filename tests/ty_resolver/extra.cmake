# Helper programs of the ty client's tests: the scripted fake server and the probe that is
# copied beside different kinds of `ty`.
add_executable(fake_ty_server ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_ty_server.cpp)
target_link_libraries(fake_ty_server PRIVATE brevant_options)
add_executable(ty_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/ty_probe.cpp)
target_link_libraries(ty_probe PRIVATE brevant_ty)
if(TARGET ty_tests)
  add_dependencies(ty_tests fake_ty_server ty_probe)
  target_compile_definitions(ty_tests PRIVATE
    FAKE_TY_SERVER="$<TARGET_FILE:fake_ty_server>"
    TY_PROBE="$<TARGET_FILE:ty_probe>")
endif()
