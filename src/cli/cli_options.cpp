// The command line, defined declaratively for CLI11. CLI11 is more lenient
// than this program's command line: it accepts a value on a flag ("--fix=1",
// even "--fix=false") and reports errors without the usage line, so flags
// with values are refused before parsing and errors are worded here.
#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/version.h"
#include "support/utf8.h"

namespace brevant::cli {
namespace {

// A name's position is its value: parse_output_format casts the index straight to
// report::OutputFormat, so "json" at index 2 becomes the enumerator whose value is 2. The order
// here must follow that enum, and the help and error texts list the names in the same order.
constexpr std::array<std::string_view, 4> kFormatNames = {"full", "concise", "json", "github"};

// The flags that take no value, with the parser's own --help and --version.
constexpr std::array<std::string_view, 7> kFlags = {
    "--private-only", "--respect-reexports", "--fix", "--diff", "--show-settings", "--help", "--version"};

constexpr std::string_view kUsage =
    "Usage: brevant [OPTIONS] [PATHS]...\n"
    "\n"
    "For more information, try '--help'.\n";

// Adds the "error: " prefix and the usage block itself, so callers pass the bare message.
CliExit usage_error(std::string_view message) { return {2, "", fmt::format("error: {}\n\n{}", message, kUsage)}; }

// A flag given a value ("--fix=1"), looked for before any "--" separator.
std::optional<std::string> flag_with_value(const std::vector<std::string>& args) {
  // Starts at 1 because args[0] is the program name; an empty vector runs no iteration.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments are taken in order: help or version asked for first wins.
    if (arg == "--" || arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") break;
    if (!arg.starts_with("--")) continue;
    size_t equals = arg.find('=');
    if (equals == std::string::npos) continue;
    // For "--fix=1" the equals sign is at 5 and the name is "--fix", which is refused.
    // "--output-format=json" yields a name that is not in kFlags, so it passes on to CLI11.
    std::string_view name = std::string_view(arg).substr(0, equals);
    for (std::string_view flag : kFlags) {
      if (name == flag) {
        return fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                           support::to_utf8_lossy(arg.substr(equals + 1)), flag);
      }
    }
  }
  return std::nullopt;
}

std::string possible_values();

// Help in the conventional layout of Python tooling: about text, usage, the
// positional argument with its default, then the options with their value
// names, defaults and possible values, --help and --version last.
class HelpFormatter : public CLI::Formatter {
 public:
  // Replaces CLI11's whole help layout. Rows are gathered first and printed last, because the
  // column width depends on the longest name in both sections.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    struct Row {
      std::string name, text;
    };
    std::vector<Row> arguments, options, builtin;
    for (const CLI::Option* opt : app->get_options()) {
      std::string text = opt->get_description();
      if (!opt->get_default_str().empty()) text += fmt::format(" [default: {}]", opt->get_default_str());
      if (opt->get_positional()) {
        arguments.push_back({fmt::format("[{}]...", opt->get_name()), text});
        continue;
      }
      // Four blanks take the room of "-h, ", so long names line up whether or not an option has a
      // short one.
      std::string name = "    ";
      if (!opt->get_snames().empty()) name = fmt::format("-{}, ", opt->get_snames().front());
      name += "--" + opt->get_lnames().front();
      // Flags expect zero values, so only options that take one show a value name.
      if (opt->get_expected_min() > 0) name += " " + opt->get_type_name();
      // Matches the text assembled just above. Changing the type name given to --output-format in
      // parse_command_line without changing this would drop the possible values from the help.
      if (name.ends_with("--output-format <OUTPUT_FORMAT>"))
        text += fmt::format(" [possible values: {}]", possible_values());
      bool is_builtin = opt->get_lnames().front() == "help" || opt->get_lnames().front() == "version";
      (is_builtin ? builtin : options).push_back({name, text});
    }
    // --help first, whichever the parser registered first.
    std::stable_partition(builtin.begin(), builtin.end(), [](const Row& row) { return row.name.ends_with("--help"); });
    // The options now include the built-in rows, so the width below covers them too.
    options.insert(options.end(), builtin.begin(), builtin.end());
    size_t width = 0;
    for (const auto* rows : {&arguments, &options}) {
      for (const Row& row : *rows) width = std::max(width, row.name.size());
    }
    std::string out = fmt::format("{}\n\nUsage: {} [OPTIONS] [PATHS]...\n", app->get_description(), app->get_name());
    auto section = [&](std::string_view title, const std::vector<Row>& rows) {
      out += fmt::format("\n{}:\n", title);
      // The inner braces take width as their argument, padding each name so that the descriptions
      // start in one column.
      for (const Row& row : rows) out += fmt::format("  {:<{}}  {}\n", row.name, width, row.text);
    };
    section("Arguments", arguments);
    section("Options", options);
    return out;
  }
};

std::string possible_values() {
  std::string out;
  for (std::string_view name : kFormatNames) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::optional<report::OutputFormat> parse_output_format(std::string_view value) {
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (value == kFormatNames[i]) return static_cast<report::OutputFormat>(i);
  }
  return std::nullopt;
}

// Refuses flags with values, lets CLI11 fill the locals bound below, turns its exceptions into a
// CliExit, and only then converts paths and format into the Cli.
std::expected<Cli, CliExit> parse_command_line(const std::vector<std::string>& args) {
  if (auto message = flag_with_value(args)) return std::unexpected(usage_error(*message));

  CLI::App app{kDescription, kProgramName};
  app.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kVersion), "Print version");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Print help");

  Cli cli;
  std::vector<std::string> paths;
  // Must be a valid name: when the option is absent this text is converted at the end all the
  // same.
  std::string format_text = "full";

  auto* paths_option = app.add_option("PATHS", paths, "Python files or directories to check");
  // The default string is only what the help shows; the "." itself is added after parsing. A
  // validator returns an empty string to accept a value, so an empty path argument gets the
  // message.
  paths_option->type_name("PATHS")->default_str(".")->check(CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("a value is required for '[PATHS]...' but none was supplied")
                             : std::string();
      },
      ""));
  app.add_flag("--private-only", cli.private_only,
               "Only enforce private (underscore-prefixed) functions, classes, and fields");
  app.add_flag("--respect-reexports", cli.respect_reexports,
               "In private-only mode, treat names an `__init__.py` re-exports as public");
  auto* fix = app.add_flag("--fix", cli.fix, "Remove detected defaults automatically");
  auto* diff = app.add_flag("--diff", cli.diff, "Preview fixes as a unified diff without writing files");
  // The validator's empty description matters: CLI11 appends a non-empty one to the type name,
  // which the help formatter compares literally.
  app.add_option("--output-format", format_text, "Diagnostic output format")
      ->type_name("<OUTPUT_FORMAT>")
      ->default_str("full")
      ->check(CLI::Validator(
          [](std::string& value) {
            if (parse_output_format(value)) return std::string();
            return fmt::format("invalid value '{}' for '--output-format <OUTPUT_FORMAT>' [possible values: {}]",
                               support::to_utf8_lossy(value), possible_values());
          },
          ""));
  auto* show_settings =
      app.add_flag("--show-settings", cli.show_settings, "Show the effective settings for each supplied file and exit");
  // CLI11 records an exclusion on both options, so these three calls cover every pair of --fix,
  // --diff and --show-settings.
  diff->excludes(fix);
  show_settings->excludes(fix);
  show_settings->excludes(diff);

  // The pointers borrow from args, which stays unchanged during the parse.
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    // Help and version requests also arrive as exceptions derived from ParseError, so their
    // handlers must come before the general one; otherwise they would end as usage errors with
    // status 2.
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    return std::unexpected(CliExit{0, app.help(), ""});
  } catch (const CLI::CallForVersion& e) {
    return std::unexpected(CliExit{0, std::string(e.what()) + "\n", ""});
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    // Validation messages come prefixed with the option's name; ours already name it.
    if (auto at = message.find("invalid value '"); at != std::string::npos) message = message.substr(at);
    if (auto at = message.find("a value is required for '[PATHS]"); at != std::string::npos)
      message = message.substr(at);
    // With no value at all the validator has nothing to check, so CLI11's own wording is
    // recognised by its start and replaced.
    if (message.starts_with("--output-format: 1 required"))
      message = fmt::format(
          "a value is required for '--output-format <OUTPUT_FORMAT>' but none was supplied "
          "[possible values: {}]",
          possible_values());
    return std::unexpected(usage_error(message));
  }

  for (std::string& path : paths) cli.paths.emplace_back(std::move(path));
  if (cli.paths.empty()) cli.paths.emplace_back(".");
  // Dereferencing is sound because the text is either the initial "full" or a value the validator
  // accepted through the same function.
  cli.output_format = *parse_output_format(format_text);
  return cli;
}

}  // namespace brevant::cli
