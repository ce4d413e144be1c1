# pyast-dump: prints our syntax tree in the oracle's JSON form and checks range
# invariants; the oracle tests run it through pyast_compare.py from the shared tools beside the checkout.
add_executable(pyast-dump ${CMAKE_CURRENT_LIST_DIR}/tools/pyast_dump.cpp)
target_link_libraries(pyast-dump PRIVATE brevant_python)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
get_filename_component(BREVANT_ORACLE_TOOLS ${PROJECT_SOURCE_DIR}/../shared/tools ABSOLUTE)
# In four shards that run side by side: the comparison runs in one Python process each.
# Without the tools the shards still run, and fail saying what is missing, so that a
# checkout without them cannot pass for one whose syntax tree was compared.
# Their subject is agreement with CPython, which is the same in both builds: the release build
# runs them, the sanitizer build does not.
if(NOT BREVANT_SANITIZE)
  foreach(shard 0 1 2 3)
    if(EXISTS ${BREVANT_ORACLE_TOOLS}/pyast_compare.py)
      # Niced: the shards are minutes of plain cpu work, and the tests beside them that
      # converse with a type checker under a deadline should not wait behind them.
      add_test(NAME python_oracle_stdlib_${shard}
        COMMAND nice -n 10 ${CMAKE_CURRENT_LIST_DIR}/oracle_stdlib.sh $<TARGET_FILE:pyast-dump> ${BREVANT_ORACLE_TOOLS}/pyast_compare.py ${shard}/4)
      set_tests_properties(python_oracle_stdlib_${shard} PROPERTIES TIMEOUT 1800 COST 120)
    else()
      add_test(NAME python_oracle_stdlib_${shard}
        COMMAND /bin/sh -c "echo \"$0: not found; the oracle tests compare with the shared tools beside the checkout\" >&2; exit 1"
                ${BREVANT_ORACLE_TOOLS}/pyast_compare.py)
    endif()
  endforeach()
endif()
add_test(NAME python_range_invariants_stdlib
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_stdlib.sh $<TARGET_FILE:pyast-dump>)
set_tests_properties(python_range_invariants_stdlib PROPERTIES TIMEOUT 1800 COST 120)
