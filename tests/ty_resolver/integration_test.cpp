// The client against pyright through the stand-in `ty`: a package reachable only through an
// extra search path, a definition query on `self.method`, and no process left behind.
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "fake_server.h"
#include "ty_resolver/ty_client.h"

namespace brevant::ty {
namespace {

using testing::TempTree;
using testing::write_file;

const std::filesystem::path kStandIn = std::filesystem::path(BREVANT_SOURCE_DIR) / "tools/ty/ty";

// The process ids in /proc, with their parents' ids and whether they have ended (zombies).
struct ProcessInfo {
  int pid;
  int parent;
  bool ended;
};

std::vector<ProcessInfo> all_processes() {
  std::vector<ProcessInfo> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().native();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::read_file(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    found.push_back({std::stoi(name), parent, state == 'Z' || state == 'X'});
  }
  return found;
}

// The live processes whose working directory is `dir` (the stand-in runs there) and all
// their descendants, wherever these run.
std::set<int> processes_from(const std::filesystem::path& dir) {
  const auto processes = all_processes();
  std::set<int> found;
  for (const auto& p : processes) {
    std::error_code error;
    const auto cwd = std::filesystem::read_symlink(fmt::format("/proc/{}/cwd", p.pid), error);
    if (!error && cwd == dir && !p.ended) found.insert(p.pid);
  }
  for (size_t before = 0; before != found.size();) {
    before = found.size();
    for (const auto& p : processes) {
      if (!p.ended && found.contains(p.parent)) found.insert(p.pid);
    }
  }
  return found;
}

// Whether all of these processes end within a few seconds.
bool all_end(const std::set<int>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool alive = false;
    for (const auto& p : all_processes()) alive = alive || (!p.ended && pids.contains(p.pid));
    if (!alive) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class IntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(site() / "pkg/__init__.py", "");
    write_file(site() / "pkg/base.py", R"py(class Base:
    def helper(self):
        pass

    def method(self):
        pass
)py");
    write_file(impl(), impl_text);
    std::filesystem::create_directories(root());
  }
  std::filesystem::path site() const { return dir_.root() / "site"; }
  std::filesystem::path root() const { return dir_.root() / "project"; }
  std::filesystem::path impl() const { return site() / "pkg/impl.py"; }

  Result<std::vector<DefinitionLocation>> query(const std::vector<std::filesystem::path>& extra_paths,
                                                const std::optional<std::filesystem::path>& python = std::nullopt) {
    // The answer is what is tested, not its speed: a loaded machine gets more time than a run.
    const TyTimeouts patient{.initialize = std::chrono::minutes(2), .definition = std::chrono::minutes(2)};
    auto client = TyClient::start_with(kStandIn, {"server"}, root(), extra_paths, patient, python);
    if (!client) return fail(client.error());
    auto offset = static_cast<uint32_t>(impl_text.find("method()"));
    auto locations = client->definition(impl(), impl_text, offset);
    // The proxy and the language server it started.
    const auto started = processes_from(root());
    EXPECT_GE(started.size(), 2u);
    client->close();
    EXPECT_TRUE(all_end(started)) << "processes left behind";
    return locations;
  }

  const std::string impl_text = R"py(from pkg.base import Base


class Impl(Base):
    def go(self):
        self.method()
)py";
  TempTree dir_;
};

TEST_F(IntegrationTest, DefinitionOfSelfMethodThroughAnExtraPath) {
  auto locations = query({site()});
  ASSERT_TRUE(locations) << locations.error();
  EXPECT_EQ(*locations, (std::vector<DefinitionLocation>{{site() / "pkg/base.py", 4}}));
}

TEST_F(IntegrationTest, WithoutTheExtraPathTheImportIsNotResolved) {
  auto locations = query({});
  ASSERT_TRUE(locations) << locations.error();
  EXPECT_TRUE(locations->empty());
}

// The interpreter handed over is the one pyright asks for its search paths.
TEST_F(IntegrationTest, AsksTheInterpreterHandedOver) {
  const std::filesystem::path log = dir_.root() / "python.log";
  const std::filesystem::path python = dir_.root() / "venv/bin/python";
  write_file(python, fmt::format("#!/bin/sh\necho run >> '{}'\nexec /usr/bin/python3 \"$@\"\n", log.native()));
  std::filesystem::permissions(python, std::filesystem::perms::owner_all);
  auto locations = query({site()}, python);
  ASSERT_TRUE(locations) << locations.error();
  EXPECT_EQ(*locations, (std::vector<DefinitionLocation>{{site() / "pkg/base.py", 4}}));
  EXPECT_NE(testing::read_file(log).find("run"), std::string::npos);
}

}  // namespace
}  // namespace brevant::ty
