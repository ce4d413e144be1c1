// Shared set-up of the ty client's tests: a temporary directory and a client talking to the
// scripted fake server (see helpers/fake_ty_server.cpp).
#pragma once
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/temp_tree.h"
#include "ty_resolver/ty_client.h"

namespace brevant::ty::testing {

using brevant::testing::TempTree;

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The initialize reply every script that gets past the start sends.
inline constexpr std::string_view kInitReply = R"(msg {"id":1,"jsonrpc":"2.0","result":{"capabilities":{}}})";

inline TyTimeouts short_timeouts() {
  return TyTimeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
}

// One fake server run: its script, the log of what it received, and its project root.
class FakeServer {
 public:
  explicit FakeServer(const std::vector<std::string>& script) {
    std::string text;
    for (const auto& line : script) text += line + "\n";
    write_file(script_path(), text);
    std::filesystem::create_directories(root());
  }
  std::filesystem::path script_path() const { return dir_.root() / "script"; }
  std::filesystem::path log_path() const { return dir_.root() / "log"; }
  std::filesystem::path root() const { return dir_.root() / "root"; }
  std::string log() const { return read_file(log_path()); }

  // The log once it contains `text`, waiting up to a few seconds for a server that is still
  // writing it (the tee-rest child); whatever it holds by then otherwise.
  std::string log_containing(std::string_view text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string current = log();
    while (current.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      current = log();
    }
    return current;
  }

  Result<TyClient> start(const std::vector<std::filesystem::path>& extra_paths = {},
                         TyTimeouts timeouts = short_timeouts(),
                         const std::optional<std::filesystem::path>& python = std::nullopt) const {
    return TyClient::start_with(FAKE_TY_SERVER, {script_path().native(), log_path().native()}, root(), extra_paths,
                                timeouts, python);
  }

 private:
  TempTree dir_;
};

// The framed form of a message body as the log records it.
inline std::string framed(std::string_view body) {
  return fmt::format("Content-Length: {}\r\n\r\n{}\n", body.size(), body);
}

}  // namespace brevant::ty::testing
