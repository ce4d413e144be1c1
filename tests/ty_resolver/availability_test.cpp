// Which `ty` runs and what the availability probe says: the probe program is copied into a
// directory with or without a `ty` beside it and run with a chosen search path.
#include "ty_resolver/availability.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake_server.h"
#include "support/process.h"

namespace brevant::ty {
namespace {

using testing::TempTree;
using testing::write_file;

// Checks the lookup and the probe from outside, by running them in a process of their own and
// comparing all it prints. Each row of one table gets fresh directories, fills them with scripts
// and expects two lines: the command chosen and the verdict on it. The two are separate, as a
// chosen `ty` may still fail. This message must match word for word, both when no `ty` exists and
// when the chosen one exits 1.
constexpr std::string_view kMissing =
    "the `ty` type-inference backend is required but was not found; install it with `uv tool install ty`";

void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
}

TEST(AvailabilityTest, TyBesideTheProgramWinsOverTheSearchPath) {
  enum class Beside { Nothing, Succeeds, Fails, Directory };
  struct Case {
    const char* name;
    Beside beside;
    const char* on_path;  // body of a `ty` on the search path, or nullptr
    bool expect_beside;
    bool expect_available;
  };
  // A `ty` file beside the program settles the choice: in the second row it exits 1, and the
  // working one on the path is not used instead.
  const Case cases[] = {
      {"beside succeeds, path fails", Beside::Succeeds, "exit 1", true, true},
      {"beside exits 1", Beside::Fails, "exit 0", true, false},
      {"directory named ty is no file", Beside::Directory, "exit 0", false, true},
      {"only on the path", Beside::Nothing, "exit 0", false, true},
      {"on the path, exits 1", Beside::Nothing, "exit 1", false, false},
      {"nowhere", Beside::Nothing, nullptr, false, false},
      {"ty reads no input and may print", Beside::Succeeds, nullptr, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dir;
    const auto program_dir = dir.root() / "bin";
    const auto path_dir = dir.root() / "path";
    std::filesystem::create_directories(program_dir);
    std::filesystem::create_directories(path_dir);
    std::filesystem::copy_file(TY_PROBE, program_dir / "probe");
    switch (c.beside) {
      case Beside::Nothing: break;
      case Beside::Succeeds:
        // Exits 0 only for the single argument `version`. It prints on both streams, so the exact
        // comparisons below fail if its output leaks through the probe.
        write_script(program_dir / "ty", R"(test "$1" = version && test $# = 1 && echo printed && echo noise >&2)");
        break;
      case Beside::Fails: write_script(program_dir / "ty", "exit 1"); break;
      case Beside::Directory: std::filesystem::create_directories(program_dir / "ty"); break;
    }
    if (c.on_path) write_script(path_dir / "ty", c.on_path);
    // The path holds only `path_dir`, so a `ty` installed on the machine cannot change a result.
    support::ProcessSpec spec{.program = "/usr/bin/env",
                              .args = {"PATH=" + path_dir.native(), (program_dir / "probe").native()},
                              .cwd = std::nullopt,
                              .in = support::Stream::Null,
                              .out = support::Stream::Pipe,
                              .err = support::Stream::Pipe};
    auto run = support::run_capture(spec, std::chrono::seconds(20));
    ASSERT_TRUE(run) << run.error();
    const std::string command = c.expect_beside ? (program_dir / "ty").native() : "ty";
    const std::string verdict = c.expect_available ? "available" : std::string(kMissing);
    EXPECT_EQ(run->out, command + "\n" + verdict + "\n");
    EXPECT_EQ(run->err, "");
  }
}

}  // namespace
}  // namespace brevant::ty
