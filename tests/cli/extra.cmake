# The black-box cases run the program itself: build it before cli_tests runs them. A dependency
# of the link, not of the target, so that the test sources compile while the program is built.
set_property(TARGET cli_tests APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:brevant>)
# The case list is read when the test program lists its tests, at build time:
# a new case must rebuild the program so that it is discovered.
file(GLOB brevant_blackbox_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/cases/*/expected_status)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cli/blackbox_test.cpp PROPERTIES OBJECT_DEPENDS
  "${brevant_blackbox_cases}")
