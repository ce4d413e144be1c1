// Checked files named like modules of the standard library: calls through
// an import that Python may satisfy from the library keep the defaults they
// may rely on; an import that surely loads the checked file is rewritten.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::library_modules_test {
namespace {

class LibraryModule : public ::testing::TestWithParam<TreeCase> {};

TEST_P(LibraryModule, FixedTreeStillRuns) {
  const TreeCase& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// Debian's python3 builds `math` in, so no math.py is ever imported.
const std::string kMath = R"py(def floor(x, digits=0):
    return ("project", x, digits)
)py";

// On Python's path only when the script runs from its directory.
const std::string kJson = R"py(def dumps(obj, indent=4):
    return f"project {obj} {indent}"
)py";

const std::string kEmailUtils = R"py(def quote(text, mark="!"):
    return text + mark
)py";

INSTANTIATE_TEST_SUITE_P(
    Imports, LibraryModule,
    ::testing::Values(
        TreeCase{"built_in_module_at_module_level",
                 {{"math.py", kMath}, {"main.py", R"py(import math

print(math.floor(2.5))
)py"}},
                 {{"math.py", kMath}},
                 {"main.py:3:7 floor: this call cannot be tied to the definition that was fixed"}},
        TreeCase{"built_in_module_directly_in_a_class_body",
                 {{"math.py", kMath}, {"main.py", R"py(import math


class Box:
    low = math.floor(2.5)


print(Box.low)
)py"}},
                 {{"math.py", kMath}},
                 {"main.py:5:11 floor: this call cannot be tied to the definition that was fixed"}},
        TreeCase{"star_import_of_a_built_in_module",
                 {{"math.py", R"py(__all__ = ["floor"]


)py" + kMath},
                  {"main.py", R"py(from math import *

print(floor(2.5))
)py"}},
                 {{"math.py", kUnchanged}},
                 {"main.py:3:7 floor: this call cannot be tied to the definition that was fixed"}},
        TreeCase{"own_directory_below_the_script_inside_a_function",
                 {{"tools/json.py", kJson},
                  {"tools/report.py", R"py(def render(data):
    import json
    return json.dumps(data)
)py"},
                  {"main.py", R"py(from tools import report

print(report.render({"a": 1}))
)py"}},
                 {{"tools/json.py", kJson}},
                 {"tools/report.py:3:12 dumps: this call cannot be tied to the definition that was fixed"}},
        TreeCase{"own_directory_below_the_script_from_import_in_a_class_in_a_function",
                 {{"tools/json.py", kJson},
                  {"tools/report.py", R"py(from json import dumps


def render(data):
    class Page:
        text = dumps(data)

    return Page.text
)py"},
                  {"main.py", R"py(from tools import report

print(report.render([1]))
)py"}},
                 {{"tools/json.py", kJson}},
                 {"tools/report.py:6:16 dumps: this call cannot be tied to the definition that was fixed"}},
        TreeCase{
            "path_ending_across_modules",
            {{"app/email/__init__.py", ""}, {"app/email/utils.py", kEmailUtils}, {"main.py", R"py(import email.utils

print(email.utils.quote('a"b'))
)py"}},
            {{"app/email/utils.py", kEmailUtils}},
            {"main.py:3:7 quote: this call cannot be tied to the definition that was fixed"}},
        // Beside the script at the top of the tree: Python loads this file.
        TreeCase{"own_directory_at_the_top_is_rewritten",
                 {{"json.py", kJson}, {"main.py", R"py(import json

print(json.dumps(1))
)py"}},
                 {{"json.py", R"py(def dumps(obj, indent):
    return f"project {obj} {indent}"
)py"},
                  {"main.py", R"py(import json

print(json.dumps(1, indent=4))
)py"}},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::fix::testing::library_modules_test
