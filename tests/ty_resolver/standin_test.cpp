// The stand-in `ty` in tools/ty: which `ty` answers, how it finds pyright's language server,
// and that `version` starts nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake_server.h"
#include "support/process.h"

namespace brevant::ty {
namespace {

using testing::read_file;
using testing::TempTree;
using testing::write_file;

const std::filesystem::path kStandIn = std::filesystem::path(BREVANT_SOURCE_DIR) / "tools/ty/ty";

void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
}

void copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to);
  ::chmod(to.c_str(), 0755);
}

// Runs `program version` with only the given directories (and the system's) on PATH.
support::RunOutput run_version(const std::filesystem::path& program, const std::string& path_prefix) {
  support::ProcessSpec spec{.program = "/usr/bin/env",
                            .args = {"PATH=" + path_prefix + "/usr/bin:/bin", program.native(), "version"},
                            .cwd = std::nullopt,
                            .in = support::Stream::Null,
                            .out = support::Stream::Pipe,
                            .err = support::Stream::Pipe};
  auto run = support::run_capture(spec, std::chrono::seconds(20));
  EXPECT_TRUE(run) << run.error();
  return run ? *run : support::RunOutput{};
}

TEST(StandInTest, VersionFindsTheLanguageServerBesideItsRealLocation) {
  TempTree dir;
  // The checkout's node_modules is found from tools/ty, also through a symbolic link.
  EXPECT_EQ(run_version(kStandIn, "").status.code, 0);
  std::filesystem::create_symlink(kStandIn, dir.root() / "ty-link");
  EXPECT_EQ(run_version(dir.root() / "ty-link", "").status.code, 0);

  // A copy in a build directory of another tree finds that tree's node_modules, or nothing.
  const auto copy = dir.root() / "checkout/build/release/ty";
  copy_executable(kStandIn, copy);
  auto missing = run_version(copy, "");
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_NE(missing.err.find("pyright-langserver not found"), std::string::npos) << missing.err;
  write_script(dir.root() / "checkout/node_modules/.bin/pyright-langserver", "exit 0");
  EXPECT_EQ(run_version(copy, "").status.code, 0);

  // ... or the language server on PATH.
  const auto other_copy = dir.root() / "elsewhere/ty";
  copy_executable(kStandIn, other_copy);
  write_script(dir.root() / "serverbin/pyright-langserver", "exit 0");
  EXPECT_EQ(run_version(other_copy, (dir.root() / "serverbin").native() + ":").status.code, 0);
}

TEST(StandInTest, RealTyOnThePathWinsAndOtherStandInsAreSkipped) {
  TempTree dir;
  const auto real_dir = dir.root() / "real";
  const auto copies_dir = dir.root() / "copies";
  write_script(real_dir / "ty", R"(echo "real $*"; exit 7)");
  copy_executable(kStandIn, copies_dir / "ty");

  auto real = run_version(kStandIn, real_dir.native() + ":");
  EXPECT_EQ(real.status.code, 7);
  EXPECT_EQ(real.out, "real version\n");

  // Another copy of the stand-in first on PATH is not taken for a real `ty`, which would
  // hand the call back and forth; the real one behind it still wins.
  auto behind = run_version(kStandIn, copies_dir.native() + ":" + real_dir.native() + ":");
  EXPECT_EQ(behind.status.code, 7);
  auto alone = run_version(copies_dir / "ty", (kStandIn.parent_path()).native() + ":" + copies_dir.native() + ":");
  EXPECT_EQ(alone.status.code, 1);
  EXPECT_NE(alone.err.find("pyright-langserver not found"), std::string::npos) << alone.err;
}

TEST(StandInTest, VersionStartsNoNode) {
  TempTree dir;
  const auto marker = dir.root() / "node-ran";
  write_script(dir.root() / "bin/node", "touch '" + marker.native() + "'");
  EXPECT_EQ(run_version(kStandIn, (dir.root() / "bin").native() + ":").status.code, 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace brevant::ty
