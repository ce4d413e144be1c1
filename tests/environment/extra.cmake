# The environment tests talk to the ty tests' scripted fake server.
if(TARGET environment_tests)
  add_dependencies(environment_tests fake_ty_server)
  target_compile_definitions(environment_tests PRIVATE FAKE_TY_SERVER="$<TARGET_FILE:fake_ty_server>")
endif()
# The stand-in tests run the stand-in `ty` that the build copies beside the binary.
if(TARGET environment_tests AND TARGET ty_standin)
  add_dependencies(environment_tests ty_standin)
endif()
