# The definition-index benchmark is a small program over the fixer library; the
# check benchmark (bench/check_vs_others.py) runs it beside the check.
add_executable(definition_index_bench ${PROJECT_SOURCE_DIR}/bench/definition_index_bench.cpp)
target_link_libraries(definition_index_bench PRIVATE brevant_fix)
