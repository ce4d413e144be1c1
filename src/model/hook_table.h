// Special methods and the standard-library hook table: which methods are
// called by code outside the checked files, so that their defaults are
// reported but never fixed, and how those hook methods combine with the ones
// learnt from installed packages. The table is constant data in this header
// so the scope model can recognise imports of its classes without linking
// the detector library.
#pragma once
#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "records/hook_map.h"

namespace brevant::model {

// A shared, read-only reference to one row's method names, in table order.
using HookMethodList = std::span<const std::string_view>;

struct HookRow {
  std::string_view module;  // dotted
  std::string_view class_name;
  HookMethodList methods;
};

namespace hook_lists {

inline constexpr std::string_view kHelpFormatter[] = {"add_argument", "add_arguments", "add_text",     "add_usage",
                                                      "end_section",  "format_help",   "start_section"};
inline constexpr std::string_view kArgumentParser[] = {"convert_arg_line_to_args", "error", "exit"};
inline constexpr std::string_view kDocTestRunner[] = {"report_failure", "report_start", "report_success",
                                                      "report_unexpected_exception"};
inline constexpr std::string_view kOutputChecker[] = {"check_output", "output_difference"};
inline constexpr std::string_view kEmailPolicy[] = {"fold",
                                                    "fold_binary",
                                                    "handle_defect",
                                                    "header_fetch_parse",
                                                    "header_max_count",
                                                    "header_source_parse",
                                                    "header_store_parse",
                                                    "register_defect"};
inline constexpr std::string_view kEnum[] = {"__init__", "_generate_next_value_", "_missing_"};
inline constexpr std::string_view kHtmlParser[] = {
    "handle_charref", "handle_comment",     "handle_data",     "handle_decl", "handle_endtag", "handle_entityref",
    "handle_pi",      "handle_startendtag", "handle_starttag", "reset",       "unknown_decl"};
inline constexpr std::string_view kImportlib[] = {
    "create_module",     "exec_module", "find_spec",   "get_code",   "get_data",   "get_filename", "get_source",
    "invalidate_caches", "is_package",  "load_module", "path_mtime", "path_stats", "set_data",     "source_to_code"};
// `readline` is called by the C implementation's `__next__`.
inline constexpr std::string_view kRawIO[] = {"close",    "readable", "readinto", "readline", "seek",
                                              "seekable", "tell",     "writable", "write"};
inline constexpr std::string_view kJsonEncoder[] = {"default", "encode", "iterencode"};
inline constexpr std::string_view kBufferingFormatter[] = {"formatFooter", "formatHeader"};
inline constexpr std::string_view kLoggingHandler[] = {"acquire", "close",  "createLock", "emit",   "filter",
                                                       "flush",   "format", "handle",     "release"};
inline constexpr std::string_view kLoggingFilter[] = {"filter"};
inline constexpr std::string_view kLoggingFormatter[] = {"format", "formatException", "formatStack"};
inline constexpr std::string_view kLogRecord[] = {"getMessage"};
inline constexpr std::string_view kLogger[] = {"callHandlers", "filter",       "findCaller", "getEffectiveLevel",
                                               "handle",       "isEnabledFor", "makeRecord"};
inline constexpr std::string_view kLoggerAdapter[] = {"process"};
inline constexpr std::string_view kPrettyPrinter[] = {"format"};
inline constexpr std::string_view kStringFormatter[] = {
    "check_unused_args", "convert_field", "format_field", "get_field", "get_value", "parse", "vformat"};
inline constexpr std::string_view kTestCase[] = {"defaultTestResult", "setUp",    "setUpClass",
                                                 "shortDescription",  "tearDown", "tearDownClass"};
inline constexpr std::string_view kAsyncTestCase[] = {"asyncSetUp", "asyncTearDown", "defaultTestResult",
                                                      "setUp",      "setUpClass",    "shortDescription",
                                                      "tearDown",   "tearDownClass"};
inline constexpr std::string_view kTestResult[] = {
    "addError",  "addExpectedFailure", "addFailure", "addSkip",    "addSubTest", "addSuccess", "addUnexpectedSuccess",
    "startTest", "startTestRun",       "stopTest",   "stopTestRun"};
inline constexpr std::string_view kContentHandler[] = {
    "characters",       "endDocument",           "endElement",         "endElementNS",
    "endPrefixMapping", "processingInstruction", "setDocumentLocator", "startDocument",
    "startElement",     "startElementNS",        "startPrefixMapping"};

}  // namespace hook_lists

// Ordered by module, then class name (byte order); each pair occurs once.
inline constexpr HookRow kHookTable[] = {
    {"argparse", "ArgumentDefaultsHelpFormatter", hook_lists::kHelpFormatter},
    {"argparse", "ArgumentParser", hook_lists::kArgumentParser},
    {"argparse", "HelpFormatter", hook_lists::kHelpFormatter},
    {"argparse", "MetavarTypeHelpFormatter", hook_lists::kHelpFormatter},
    {"argparse", "RawDescriptionHelpFormatter", hook_lists::kHelpFormatter},
    {"argparse", "RawTextHelpFormatter", hook_lists::kHelpFormatter},
    {"doctest", "DebugRunner", hook_lists::kDocTestRunner},
    {"doctest", "DocTestRunner", hook_lists::kDocTestRunner},
    {"doctest", "OutputChecker", hook_lists::kOutputChecker},
    {"email._policybase", "Compat32", hook_lists::kEmailPolicy},
    {"email._policybase", "Policy", hook_lists::kEmailPolicy},
    {"email.policy", "Compat32", hook_lists::kEmailPolicy},
    {"email.policy", "EmailPolicy", hook_lists::kEmailPolicy},
    {"email.policy", "Policy", hook_lists::kEmailPolicy},
    {"enum", "Enum", hook_lists::kEnum},
    {"enum", "Flag", hook_lists::kEnum},
    {"enum", "IntEnum", hook_lists::kEnum},
    {"enum", "IntFlag", hook_lists::kEnum},
    {"enum", "ReprEnum", hook_lists::kEnum},
    {"enum", "StrEnum", hook_lists::kEnum},
    {"html.parser", "HTMLParser", hook_lists::kHtmlParser},
    {"importlib.abc", "ExecutionLoader", hook_lists::kImportlib},
    {"importlib.abc", "FileLoader", hook_lists::kImportlib},
    {"importlib.abc", "InspectLoader", hook_lists::kImportlib},
    {"importlib.abc", "Loader", hook_lists::kImportlib},
    {"importlib.abc", "MetaPathFinder", hook_lists::kImportlib},
    {"importlib.abc", "PathEntryFinder", hook_lists::kImportlib},
    {"importlib.abc", "ResourceLoader", hook_lists::kImportlib},
    {"importlib.abc", "SourceLoader", hook_lists::kImportlib},
    {"importlib.machinery", "AppleFrameworkLoader", hook_lists::kImportlib},
    {"importlib.machinery", "BuiltinImporter", hook_lists::kImportlib},
    {"importlib.machinery", "ExtensionFileLoader", hook_lists::kImportlib},
    {"importlib.machinery", "FileFinder", hook_lists::kImportlib},
    {"importlib.machinery", "FrozenImporter", hook_lists::kImportlib},
    {"importlib.machinery", "NamespaceLoader", hook_lists::kImportlib},
    {"importlib.machinery", "PathFinder", hook_lists::kImportlib},
    {"importlib.machinery", "SourceFileLoader", hook_lists::kImportlib},
    {"importlib.machinery", "SourcelessFileLoader", hook_lists::kImportlib},
    {"importlib.machinery", "WindowsRegistryFinder", hook_lists::kImportlib},
    {"importlib.util", "LazyLoader", hook_lists::kImportlib},
    {"io", "FileIO", hook_lists::kRawIO},
    {"io", "RawIOBase", hook_lists::kRawIO},
    {"json", "JSONEncoder", hook_lists::kJsonEncoder},
    {"json.encoder", "JSONEncoder", hook_lists::kJsonEncoder},
    {"logging", "BufferingFormatter", hook_lists::kBufferingFormatter},
    {"logging", "FileHandler", hook_lists::kLoggingHandler},
    {"logging", "Filter", hook_lists::kLoggingFilter},
    {"logging", "Formatter", hook_lists::kLoggingFormatter},
    {"logging", "Handler", hook_lists::kLoggingHandler},
    {"logging", "LogRecord", hook_lists::kLogRecord},
    {"logging", "Logger", hook_lists::kLogger},
    {"logging", "LoggerAdapter", hook_lists::kLoggerAdapter},
    {"logging", "NullHandler", hook_lists::kLoggingHandler},
    {"logging", "StreamHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "BaseRotatingHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "BufferingHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "DatagramHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "HTTPHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "MemoryHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "NTEventLogHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "QueueHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "RotatingFileHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "SMTPHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "SocketHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "SysLogHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "TimedRotatingFileHandler", hook_lists::kLoggingHandler},
    {"logging.handlers", "WatchedFileHandler", hook_lists::kLoggingHandler},
    {"pprint", "PrettyPrinter", hook_lists::kPrettyPrinter},
    {"string", "Formatter", hook_lists::kStringFormatter},
    {"unittest", "FunctionTestCase", hook_lists::kTestCase},
    {"unittest", "IsolatedAsyncioTestCase", hook_lists::kAsyncTestCase},
    {"unittest", "TestCase", hook_lists::kTestCase},
    {"unittest", "TestResult", hook_lists::kTestResult},
    {"unittest", "TextTestResult", hook_lists::kTestResult},
    {"unittest.async_case", "IsolatedAsyncioTestCase", hook_lists::kAsyncTestCase},
    {"unittest.case", "FunctionTestCase", hook_lists::kTestCase},
    {"unittest.case", "TestCase", hook_lists::kTestCase},
    {"unittest.result", "TestResult", hook_lists::kTestResult},
    {"unittest.runner", "TextTestResult", hook_lists::kTestResult},
    {"xml.sax", "ContentHandler", hook_lists::kContentHandler},
    {"xml.sax.handler", "ContentHandler", hook_lists::kContentHandler},
    {"xml.sax.saxutils", "XMLFilterBase", hook_lists::kContentHandler},
    {"xml.sax.saxutils", "XMLGenerator", hook_lists::kContentHandler},
};

// The whole built-in table, in row order.
inline constexpr std::span<const HookRow> hook_table() { return kHookTable; }

// The row of (module, class name), both compared exactly; nullptr when the
// table has none. Inline so the scope model can use it without linking this
// library. The table's order (checked in hook_table.cpp) allows a binary search.
inline const HookRow* find_hook_row(std::string_view module, std::string_view class_name) {
  const HookRow* found =
      std::lower_bound(std::begin(kHookTable), std::end(kHookTable), std::pair{module, class_name},
                       [](const HookRow& row, const std::pair<std::string_view, std::string_view>& key) {
                         return row.module != key.first ? row.module < key.first : row.class_name < key.second;
                       });
  if (found != std::end(kHookTable) && found->module == module && found->class_name == class_name) return found;
  return nullptr;
}

// True when the dotted module is the module of a table row, or a parent
// package of one ("xml" for "xml.sax"). What makes an import a hook-module
// import for the well-known symbols. The rows of the module and of its
// submodules all start with the module's name, so they follow the first row
// not ordered before it; names with the same start and another character
// after it ("xmlrpc") may come between them.
inline bool is_hook_module(std::string_view module) {
  const HookRow* row = std::lower_bound(std::begin(kHookTable), std::end(kHookTable), module,
                                        [](const HookRow& r, std::string_view key) { return r.module < key; });
  for (; row != std::end(kHookTable) && row->module.starts_with(module); ++row) {
    if (row->module.size() == module.size() || row->module[module.size()] == '.') return true;
  }
  return false;
}

// The hook methods of one base class: the table's row (every entry builtin,
// no calls) merged with the HookMap's entry for (module, class name).
MethodHooks known_hook_methods(const HookMap& hooks, std::string_view module, std::string_view class_name);

// Merges `from` into `into`: builtin flags are ORed, calls appended in order, the first
// reason for keeping the defaults stays.
void merge_hook_methods(MethodHooks& into, const MethodHooks& from);

}  // namespace brevant::model
