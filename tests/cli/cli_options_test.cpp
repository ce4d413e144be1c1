// Parsing the command line: values, defaults, conflicts and usage errors.
#include "cli/cli_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::cli {
namespace {

// Feeds argument lists to parse_command_line and checks both arms of what it returns: a Cli with
// the chosen settings, or a CliExit with a status and text in out or err. The parse helper puts
// the program name in front, so a test lists only what a user would type after it. Failing input
// ends with status 2 and a usage text in err, while help and version end with status 0 and their
// text in out.
std::expected<Cli, CliExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "brevant");
  return parse_command_line(args);
}

// Keeps order and repeats, so a test can compare the whole list of paths at once.
std::vector<std::string> path_strings(const Cli& cli) {
  std::vector<std::string> out;
  for (const auto& p : cli.paths) out.push_back(p.string());
  return out;
}

TEST(ParseCommandLine, DefaultsWithoutArguments) {
  auto cli = parse({});
  ASSERT_TRUE(cli);
  // With no path given the parser supplies the current directory, so the list is not empty.
  EXPECT_EQ(path_strings(*cli), std::vector<std::string>{"."});
  EXPECT_FALSE(cli->private_only || cli->respect_reexports || cli->fix || cli->diff || cli->show_settings);
  EXPECT_EQ(cli->output_format, report::OutputFormat::Full);
}

TEST(ParseCommandLine, FlagsFormatsAndPathsInOrder) {
  // Options may stand between paths, and --output-format takes the next argument as its value, so
  // json must not turn up among the paths. b.py is given twice and stays twice, since parsing does
  // not de-duplicate, and the byte 0xFF passes through unchanged.
  auto cli = parse({"b.py", "--private-only", "a", "--respect-reexports", "--diff", "--output-format", "json", "b.py",
                    "missing/\xFF.py"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(path_strings(*cli), (std::vector<std::string>{"b.py", "a", "b.py", "missing/\xFF.py"}));
  EXPECT_TRUE(cli->private_only && cli->respect_reexports && cli->diff);
  EXPECT_FALSE(cli->fix || cli->show_settings);
  EXPECT_EQ(cli->output_format, report::OutputFormat::Json);

  const std::pair<const char*, report::OutputFormat> formats[] = {
      {"--output-format=full", report::OutputFormat::Full},
      {"--output-format=concise", report::OutputFormat::Concise},
      {"--output-format=json", report::OutputFormat::Json},
      {"--output-format=github", report::OutputFormat::Github}};
  for (const auto& [arg, format] : formats) {
    auto parsed = parse({arg});
    ASSERT_TRUE(parsed) << arg;
    EXPECT_EQ(parsed->output_format, format) << arg;
  }

  // After a bare -- the rest are paths, even text that starts with a dash. Ahead of it, --diff=1
  // would be refused twice over: a flag takes no value, and --diff conflicts with --fix.
  auto separated = parse({"--fix", "--", "--diff=1", "-x"});
  ASSERT_TRUE(separated);
  EXPECT_TRUE(separated->fix);
  EXPECT_EQ(path_strings(*separated), (std::vector<std::string>{"--diff=1", "-x"}));
}

TEST(ParseCommandLine, UsageErrorsEndWithStatusTwo) {
  // First come options that exclude each other, then flags given a value with =, where even the
  // empty value of --private-only= is refused. The format has to be present and match a name
  // exactly, so case and a leading space count. An empty path fails even after a good one.
  const std::vector<std::vector<std::string>> cases = {
      {"--fix", "--diff"},
      {"--diff", "--fix"},
      {"--show-settings", "--fix"},
      {"--fix", "--show-settings"},
      {"--show-settings", "--diff"},
      {"--fix=1"},
      {"--diff=false"},
      {"--show-settings=true"},
      {"--private-only="},
      {"--help=1"},
      {"--output-format"},
      {"--output-format", "JSON"},
      {"--output-format", "Json"},
      {"--output-format", " json"},
      {"--output-format", "\xFF"},
      {"--unknown"},
      {"a.py", ""},
  };
  for (const auto& args : cases) {
    auto parsed = parse(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    // Has to stop the test on an unexpected success, because error() must not be read while a
    // value is held.
    ASSERT_FALSE(parsed) << shown;
    EXPECT_EQ(parsed.error().status, 2) << shown;
    EXPECT_TRUE(parsed.error().out.empty()) << shown;
    EXPECT_NE(parsed.error().err.find("Usage: brevant"), std::string::npos) << shown << parsed.error().err;
  }
}

TEST(ParseCommandLine, InvalidFormatListsPossibleValues) {
  auto parsed = parse({"--output-format", "JSON"});
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().err.find("'JSON'"), std::string::npos) << parsed.error().err;
  EXPECT_NE(parsed.error().err.find("--output-format <OUTPUT_FORMAT>"), std::string::npos);
  EXPECT_NE(parsed.error().err.find("full, concise, json, github"), std::string::npos);
}

TEST(ParseCommandLine, HelpAndVersionEndWithStatusZero) {
  // Version and help come back through the error arm too, so a caller has to look at status to
  // tell them from a failure.
  auto version = parse({"--version"});
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().status, 0);
  EXPECT_EQ(version.error().out, "brevant 2026.9.1\n");
  EXPECT_EQ(parse({"-V"}).error().out, "brevant 2026.9.1\n");

  // The first argument that ends parsing decides: --help ahead of --fix=1 gives status 0, the
  // other order gives status 2.
  auto help_first = parse({"--help", "--fix=1"});
  ASSERT_FALSE(help_first);
  EXPECT_EQ(help_first.error().status, 0);
  EXPECT_EQ(parse({"--fix=1", "--help"}).error().status, 2);

  for (const char* flag : {"--help", "-h"}) {
    auto help = parse({flag, "--fix", "--diff"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().status, 0);
    EXPECT_TRUE(help.error().err.empty());
    const std::string& text = help.error().out;
    // Each piece has to appear unbroken, so wrapping a help line in the middle of one fails the
    // test, while the layout around the pieces is free.
    for (const char* piece :
         {"Forbid defaults in Python functions and dataclasses", "PATHS", "Python files or directories to check",
          "--private-only", "Only enforce private (underscore-prefixed) functions, classes, and fields",
          "In private-only mode, treat names an `__init__.py` re-exports as public",
          "Remove detected defaults automatically", "Preview fixes as a unified diff without writing files",
          "<OUTPUT_FORMAT>", "Diagnostic output format", "full, concise, json, github",
          "Show the effective settings for each supplied file and exit"}) {
      EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
  }
}

TEST(ParseOutputFormat, ExactNamesOnly) {
  EXPECT_EQ(parse_output_format("concise"), report::OutputFormat::Concise);
  EXPECT_EQ(parse_output_format("github"), report::OutputFormat::Github);
  EXPECT_EQ(parse_output_format("Full"), std::nullopt);
  EXPECT_EQ(parse_output_format("json "), std::nullopt);
  EXPECT_EQ(parse_output_format(""), std::nullopt);
}

}  // namespace
}  // namespace brevant::cli
