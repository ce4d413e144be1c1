// The special-method list and the standard-library hook table against their
// published contents, and how table entries merge with learnt hook methods.
#include "model/hook_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/special_methods.h"

namespace brevant::model {
namespace {

// Counting by length finds a lost or added name without repeating the whole list: the counts add
// up to 120 names. A name of a length not listed adds a key and fails the comparison as well.
TEST(SpecialMethods, CountsPerLengthMatchThePublishedList) {
  std::map<size_t, int> per_length;
  for (std::string_view name : special_method_names()) ++per_length[name.size()];
  const std::map<size_t, int> expected = {{6, 7},  {7, 20}, {8, 23}, {9, 11}, {10, 13}, {11, 19}, {12, 10},
                                          {13, 4}, {14, 1}, {15, 3}, {16, 3}, {17, 5},  {18, 1}};
  EXPECT_EQ(per_length, expected);
  // The list and the membership test must agree, so each listed name is looked up too.
  for (std::string_view name : special_method_names()) EXPECT_TRUE(is_data_model_method(name)) << name;
}

TEST(SpecialMethods, Membership) {
  struct Case {
    std::string_view name;
    bool special;
  };
  // Besides plain hits, the cases probe near misses: a name cut short ("__eq_"), one with a
  // character too many ("__getattribute__x"), wrong case, and a dunder that is not listed.
  // Underscores are no criterion: "keys" is in and "__init__" is out.
  const Case cases[] = {
      {"__new__", true},
      {"__eq__", true},
      {"__class_getitem__", true},
      {"__release_buffer__", true},
      {"find_class", true},
      {"reducer_override", true},
      {"persistent_id", true},
      {"__annotate__", true},
      {"keys", true},
      {"key", false},
      {"values", false},
      {"__init__", false},
      {"__post_init__", false},
      {"__NEW__", false},
      {"new", false},
      {"__foo__", false},
      {"", false},
      {"__eq_", false},
      {"find_classes", false},
      {"__getattribute__x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_data_model_method(c.name), c.special) << c.name;
}

TEST(HookTable, RowsGroupIntoThePublishedLists) {
  // Per list: rows carrying it, its method count, first and last method, one row.
  struct ListCase {
    size_t rows;
    size_t methods;
    std::string_view first;
    std::string_view last;
    std::string_view module;
    std::string_view class_name;
  };
  const ListCase lists[] = {
      {5, 7, "add_argument", "start_section", "argparse", "RawTextHelpFormatter"},
      {1, 3, "convert_arg_line_to_args", "exit", "argparse", "ArgumentParser"},
      {2, 4, "report_failure", "report_unexpected_exception", "doctest", "DebugRunner"},
      {1, 2, "check_output", "output_difference", "doctest", "OutputChecker"},
      {5, 8, "fold", "register_defect", "email._policybase", "Compat32"},
      {6, 3, "__init__", "_missing_", "enum", "StrEnum"},
      {1, 11, "handle_charref", "unknown_decl", "html.parser", "HTMLParser"},
      {19, 14, "create_module", "source_to_code", "importlib.util", "LazyLoader"},
      {2, 9, "close", "write", "io", "RawIOBase"},  // `readline` too: the C `__next__` calls it
      {2, 3, "default", "iterencode", "json.encoder", "JSONEncoder"},
      {1, 2, "formatFooter", "formatHeader", "logging", "BufferingFormatter"},
      {17, 9, "acquire", "release", "logging.handlers", "WatchedFileHandler"},
      {1, 1, "filter", "filter", "logging", "Filter"},
      {1, 3, "format", "formatStack", "logging", "Formatter"},
      {1, 1, "getMessage", "getMessage", "logging", "LogRecord"},
      {1, 7, "callHandlers", "makeRecord", "logging", "Logger"},
      {1, 1, "process", "process", "logging", "LoggerAdapter"},
      {1, 1, "format", "format", "pprint", "PrettyPrinter"},
      {1, 7, "check_unused_args", "vformat", "string", "Formatter"},
      {4, 6, "defaultTestResult", "tearDownClass", "unittest.case", "FunctionTestCase"},
      {2, 8, "asyncSetUp", "tearDownClass", "unittest.async_case", "IsolatedAsyncioTestCase"},
      {4, 11, "addError", "stopTestRun", "unittest.runner", "TextTestResult"},
      {4, 11, "characters", "startPrefixMapping", "xml.sax.saxutils", "XMLGenerator"},
  };
  // Equals the sum of the rows column above, so a row added to the table needs its list's count
  // raised as well.
  EXPECT_EQ(hook_table().size(), 83u);

  // Keyed by the address of the first method, so rows count together when they share one list in
  // memory, not when two lists have equal contents.
  std::map<const std::string_view*, size_t> rows_per_list;
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  for (const HookRow& row : hook_table()) {
    ++rows_per_list[row.methods.data()];
    // emplace reports false for a pair already present, so a class listed twice in the table fails
    // here.
    EXPECT_TRUE(pairs.emplace(row.module, row.class_name).second) << row.module << "." << row.class_name;
  }
  // As many distinct lists as cases, so no list in the table goes unchecked.
  EXPECT_EQ(rows_per_list.size(), std::size(lists));

  for (const ListCase& list : lists) {
    const HookRow* row = find_hook_row(list.module, list.class_name);
    // Fatal, because the row is dereferenced next.
    ASSERT_NE(row, nullptr) << list.module << "." << list.class_name;
    EXPECT_EQ(rows_per_list[row->methods.data()], list.rows) << list.class_name;
    // Also fatal: the expected counts are all above zero, so front() and back() below have an
    // element to return.
    ASSERT_EQ(row->methods.size(), list.methods) << list.class_name;
    EXPECT_EQ(row->methods.front(), list.first);
    EXPECT_EQ(row->methods.back(), list.last);
    // Sorted by character value, which puts "__init__" before "_missing_", since '_' is lower than
    // 'm'.
    EXPECT_TRUE(std::ranges::is_sorted(row->methods)) << list.class_name;
  }
}

TEST(HookTable, LookupIsExact) {
  EXPECT_NE(find_hook_row("logging", "Handler"), nullptr);
  EXPECT_NE(find_hook_row("importlib.machinery", "WindowsRegistryFinder"), nullptr);
  // The class is listed under "logging" alone; a lookup does not try related modules.
  EXPECT_EQ(find_hook_row("logging.handlers", "Handler"), nullptr);
  EXPECT_EQ(find_hook_row("xml", "ContentHandler"), nullptr);
  EXPECT_EQ(find_hook_row("Logging", "Handler"), nullptr);

  struct Case {
    std::string_view module;
    bool hook;
  };
  // A module counts if it is a row's module or a leading part of one that ends at a dot. "xml"
  // passes because of "xml.sax.handler", while "xm" stops in the middle of a name and fails.
  const Case modules[] = {{"xml", true},      {"xml.sax", true},       {"xml.sax.handler", true},
                          {"json", true},     {"email", true},         {"importlib", true},
                          {"xml.dom", false}, {"xm", false},           {"logging.config", false},
                          {"", false},        {"unittest.mock", false}};
  for (const Case& c : modules) EXPECT_EQ(is_hook_module(c.module), c.hook) << c.module;
}

// The searches agree with a plain scan of the table on every row's module and
// class, on each leading part of a module name (cut anywhere, not only at a
// dot) and on names that differ from a row's in their last character.
TEST(HookTable, SearchesAgreeWithAScan) {
  auto scan_row = [](std::string_view module, std::string_view class_name) -> const HookRow* {
    for (const HookRow& row : hook_table())
      if (row.module == module && row.class_name == class_name) return &row;
    return nullptr;
  };
  auto scan_module = [](std::string_view module) {
    for (const HookRow& row : hook_table()) {
      if (row.module == module) return true;
      // The size comparison must come first: it makes the index module.size() valid. For "xml"
      // against "xml.sax.handler" the character at 3 is the dot. An empty name would need a module
      // that starts with a dot.
      if (row.module.size() > module.size() && row.module.starts_with(module) && row.module[module.size()] == '.')
        return true;
    }
    return false;
  };
  std::vector<std::string> modules;
  for (const HookRow& row : hook_table()) {
    // The bound is inclusive, so both the empty string and the full name are tried:
    // "json.encoder", 12 characters long, gives 13 strings.
    for (size_t n = 0; n <= row.module.size(); ++n) modules.emplace_back(row.module.substr(0, n));
    modules.push_back(std::string(row.module) + "x");
    // '-' sorts just before '.' and 'x' after it, so these two names fall on either side of the
    // module's submodules in a sorted order, where a binary search could go astray.
    modules.push_back(std::string(row.module) + "-");
    std::string changed(row.module);
    // Raises the last character by one, for example "logging" to "logginh".
    changed.back() = static_cast<char>(changed.back() + 1);
    modules.push_back(changed);
    // Pairs each row's module with each row's class, 83 times 83 lookups, most of which should
    // find nothing.
    for (const HookRow& other : hook_table()) {
      EXPECT_EQ(find_hook_row(row.module, other.class_name), scan_row(row.module, other.class_name))
          << row.module << " " << other.class_name;
    }
    EXPECT_EQ(find_hook_row(changed, row.class_name), nullptr) << changed;
    EXPECT_EQ(find_hook_row(row.module, std::string(row.class_name) + "_"), nullptr) << row.class_name;
  }
  for (const std::string& module : modules) EXPECT_EQ(is_hook_module(module), scan_module(module)) << module;
}

// Builds one call for each number, with that many positional arguments, no keywords and no
// unpacking. shapes({}, true) is what a table entry looks like before any call has been learnt.
HookMethod shapes(std::initializer_list<uint64_t> positional, bool builtin = false) {
  HookMethod method;
  method.builtin = builtin;
  for (uint64_t count : positional)
    method.calls.push_back(CallShape{.positional = count, .keywords = {}, .unpacks = false});
  return method;
}

TEST(KnownHookMethods, TableRowOnly) {
  MethodHooks hooks = known_hook_methods({}, "logging", "Handler");
  ASSERT_EQ(hooks.size(), 9u);
  // The table supplies names alone, so each method is marked builtin and has no calls.
  for (const auto& [name, method] : hooks) {
    EXPECT_TRUE(method.builtin) << name;
    EXPECT_TRUE(method.calls.empty()) << name;
  }
  EXPECT_TRUE(hooks.contains("emit"));
  EXPECT_TRUE(known_hook_methods({}, "logging", "Foo").empty());
  EXPECT_TRUE(known_hook_methods({}, "logging.handlers", "Handler").empty());
  EXPECT_TRUE(known_hook_methods({}, "xml", "ContentHandler").empty());
}

TEST(KnownHookMethods, LearntOnlyAndBoth) {
  HookMap map;
  map[SymbolRef{"pkg.base", "Widget"}]["render"] = shapes({1});
  // `Enum` is in the table as well, so its learnt calls have to be combined with the row. The
  // entry for `Flag` must not reach it, which the size of 3 below confirms.
  map[SymbolRef{"enum", "Enum"}]["_missing_"] = shapes({1, 2});
  map[SymbolRef{"enum", "Flag"}]["extra"] = shapes({0});

  MethodHooks learnt = known_hook_methods(map, "pkg.base", "Widget");
  ASSERT_EQ(learnt.size(), 1u);
  // Learnt but not in the table, so the builtin flag stays false.
  EXPECT_EQ(learnt["render"], shapes({1}));

  MethodHooks both = known_hook_methods(map, "enum", "Enum");
  ASSERT_EQ(both.size(), 3u);
  // The learnt calls survive and the flag comes from the table; the other two methods have the
  // flag alone.
  EXPECT_EQ(both["_missing_"], shapes({1, 2}, true));
  EXPECT_EQ(both["__init__"], shapes({}, true));
  EXPECT_EQ(both["_generate_next_value_"], shapes({}, true));

  // "pkg" is a leading part of "pkg.base", but learnt classes are looked up by the exact module.
  EXPECT_TRUE(known_hook_methods(map, "pkg", "Widget").empty());
}

TEST(MergeHookMethods, AppendsCallsAndOrsFlags) {
  MethodHooks into;
  into["a"] = shapes({1, 2});
  into["b"] = shapes({}, true);
  MethodHooks from;
  from["a"] = shapes({3, 4, 5});
  from["b"] = shapes({7});
  from["c"] = shapes({}, true);
  // Calls are appended in order, so `a` goes from 1, 2 to 1, 2, 3, 4, 5. The flag of `b` stays set
  // although the source has it unset, and `c` is created.
  merge_hook_methods(into, from);
  EXPECT_EQ(into["a"], shapes({1, 2, 3, 4, 5}));
  EXPECT_EQ(into["b"], shapes({7}, true));
  EXPECT_EQ(into["c"], shapes({}, true));

  MethodHooks empty;
  // Merging into an empty map gives an equal copy, which also shows that the first merge left its
  // source unchanged.
  merge_hook_methods(empty, from);
  EXPECT_EQ(empty, from);

  // Equal shapes are kept, not merged; merging a map into itself doubles its calls.
  MethodHooks self;
  self["a"] = shapes({1});
  // Source and target are the same vector here, so the merge must cope with the list growing while
  // it is read and append just the calls present at the start.
  merge_hook_methods(self, self);
  EXPECT_EQ(self["a"], shapes({1, 1}));
}

}  // namespace
}  // namespace brevant::model
