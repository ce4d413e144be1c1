# The environment tests talk to the ty tests' scripted fake server.
if(TARGET environment_tests)
  add_dependencies(environment_tests fake_ty_server)
  target_compile_definitions(environment_tests PRIVATE FAKE_TY_SERVER="$<TARGET_FILE:fake_ty_server>")
endif()
# The stand-in tests run the stand-in `ty` that the build copies beside the binary.
if(TARGET environment_tests AND TARGET ty_standin)
  add_dependencies(environment_tests ty_standin)
endif()
# Overrides of installed classes fixed in a virtual environment and run before and after.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME installed_overrides
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/environment/installed_overrides_test.py
                 $<TARGET_FILE:brevant> ${CMAKE_CURRENT_SOURCE_DIR}/environment/overrides)
set_tests_properties(installed_overrides PROPERTIES TIMEOUT 600 COST 60)
