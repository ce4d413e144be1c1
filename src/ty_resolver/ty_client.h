// One conversation with a `ty server` process over the Language Server Protocol: start and
// initialise it, announce documents, ask where names are defined, shut it down on release.
// A client is owned by one thread, which does every write and every wait; a reader thread of
// its own turns the server's output into messages.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_io.h"
#include "support/result.h"

namespace brevant::ty {

// One place where the server says a queried name is defined.
struct DefinitionLocation {
  std::filesystem::path path;  // decoded from the answer's file URI, with its forward slashes
  uint32_t line = 0;           // 0-based line of the start of the answer's range
  bool operator==(const DefinitionLocation&) const = default;
};

// How long the server may take; the defaults are the program's, tests shorten them.
struct TyTimeouts {
  std::chrono::milliseconds initialize{15'000};
  std::chrono::milliseconds definition{20'000};
};

class TyClient {
 public:
  // Starts `ty server` (see ty_command) in the project root and initialises it with the
  // extra search paths, in the order given, and with the Python interpreter of the
  // environment when one is given (`environment.python` of the configuration), so that the
  // server need not look for one itself.
  static Result<TyClient> start(const std::filesystem::path& project_root,
                                const std::vector<std::filesystem::path>& extra_search_paths,
                                const std::optional<std::filesystem::path>& python = std::nullopt);

  // The same with another server program and time-outs: for tests.
  static Result<TyClient> start_with(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& project_root,
                                     const std::vector<std::filesystem::path>& extra_search_paths, TyTimeouts timeouts,
                                     const std::optional<std::filesystem::path>& python = std::nullopt);

  TyClient(TyClient&&) noexcept;
  TyClient& operator=(TyClient&&) noexcept;
  TyClient(const TyClient&) = delete;
  TyClient& operator=(const TyClient&) = delete;
  // Shuts the server down (see close).
  ~TyClient();

  // Announces the document once per absolute path; later calls for the same file send
  // nothing, even with another text.
  Status open_document(const std::filesystem::path& path, std::string_view text);

  // Where the name at the byte offset of the document is defined, in the server's order
  // (opens the document first). An answer with nothing usable is an empty list.
  Result<std::vector<DefinitionLocation>> definition(const std::filesystem::path& path, std::string_view text,
                                                     uint32_t offset);

  // Where the name at each query's offset is defined, one answer per query in query order,
  // as `definition` answers it. The requests are sent ahead of the answers (a bounded number
  // in flight), so the server works through them in the order given without waiting for us;
  // each answer still has the definition time-out from the moment it is waited for. The
  // first error ends it.
  struct DefinitionQuery {
    const std::filesystem::path* path = nullptr;
    std::string_view text;
    uint32_t offset = 0;
  };
  Result<std::vector<std::vector<DefinitionLocation>>> definitions(std::span<const DefinitionQuery> queries);

  // Sends the shutdown request, kills the server and waits for it; reports nothing and
  // does nothing the second time. Releasing the client calls it.
  void close();

  // The transport underneath. Several requests may be in flight: a reply to another id that
  // arrives during a wait is kept for that id's own wait.
  Result<int64_t> request(std::string_view method, support::Json params);
  Status notify(std::string_view method, support::Json params);
  Status write_message(const support::Json& message);
  Result<support::Json> wait_response(int64_t id, std::chrono::milliseconds timeout);

 private:
  struct State;
  explicit TyClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brevant::ty
