// Starting, initialising and shutting down the `ty server` process, and the request/reply
// transport over its standard streams. Replies are matched to requests by id; server
// requests met while waiting get a null result, and replies to other ids are kept until a
// wait for them begins.
#include "ty_resolver/ty_client.h"

#include <unistd.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ty_resolver/availability.h"
#include "ty_resolver/client_state.h"
#include "ty_resolver/file_uri.h"
#include "ty_resolver/transport.h"

namespace brevant::ty {

using support::Json;

TyClient::TyClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
TyClient::TyClient(TyClient&&) noexcept = default;
// close() comes first so that the server this client already owns is told to shut down, killed and
// waited for before its state is replaced. The self-check keeps a client from ending its own
// conversation. The source is left with a null state_, on which close() does nothing.
TyClient& TyClient::operator=(TyClient&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
TyClient::~TyClient() { close(); }

Result<TyClient> TyClient::start(const std::filesystem::path& project_root,
                                 const std::vector<std::filesystem::path>& extra_search_paths,
                                 const std::optional<std::filesystem::path>& python) {
  return start_with(ty_command(), {"server"}, project_root, extra_search_paths, TyTimeouts{}, python);
}

Result<TyClient> TyClient::start_with(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::filesystem::path& project_root,
                                      const std::vector<std::filesystem::path>& extra_search_paths, TyTimeouts timeouts,
                                      const std::optional<std::filesystem::path>& python) {
  support::ProcessSpec spec{.program = program,
                            .args = args,
                            .cwd = project_root,
                            .in = support::Stream::Pipe,
                            .out = support::Stream::Pipe,
                            .err = support::Stream::Null};
  auto process = support::spawn(spec);
  if (!process) return fail(fmt::format("could not start `ty server`: {}", process.error()));
  if (!process->stdin_fd()) return fail("`ty server` supplied no stdin");
  if (!process->stdout_fd()) return fail("`ty server` supplied no stdout");

  auto [sender, receiver] = support::make_channel<Json>();
  try {
    // The thread takes the server's output and the sender by move and shares only the channel with
    // the client, so nobody needs to join it. When read_messages returns, both are released and a
    // later wait_response reports a disconnect.
    std::thread(read_messages, std::move(process->stdout_fd()), std::move(sender)).detach();
  } catch (const std::system_error& error) {
    return fail(fmt::format("could not start `ty server`: no reader thread: {}", error.what()));
  }

  auto state = std::make_unique<State>(State{.process = std::move(*process),
                                             .stdin = {},
                                             .replies = std::move(receiver),
                                             .opened = {},
                                             .pending = {},
                                             .next_id = 1,
                                             .timeouts = timeouts});
  state->stdin = std::move(state->process.stdin_fd());
  // From here on an early return releases the client, which shuts the server down.
  TyClient client(std::move(state));

  Json extra_paths = Json::array();
  // Native paths are raw bytes, whereas JSON text has to be UTF-8, hence the conversion.
  for (const auto& path : extra_search_paths) extra_paths.push_back(support::utf8_lossy(path.native()));
  Json environment = {{"extra-paths", std::move(extra_paths)}};
  if (python) environment["python"] = support::utf8_lossy(python->native());
  Json params = {
      {"capabilities", {{"textDocument", {{"diagnostic", Json::object()}}}}},
      {"initializationOptions", {{"configuration", {{"environment", std::move(environment)}}}}},
      {"processId", static_cast<uint32_t>(::getpid())},
      {"rootUri", path_to_file_uri(project_root)},
  };
  // The protocol fixes this order: the initialize request, its reply, then the initialized
  // notification, before any other request. The content of the reply is not used; it only has to
  // arrive in time and without an error.
  auto id = client.request("initialize", std::move(params));
  if (!id) return fail(id.error());
  auto initialized = client.wait_response(*id, timeouts.initialize);
  if (!initialized) return fail(initialized.error());
  if (auto sent = client.notify("initialized", Json::object()); !sent) return fail(sent.error());
  // The client is moved into the result, so the destructor of the local finds a null state_ and
  // leaves the running server alone.
  return client;
}

Result<int64_t> TyClient::request(std::string_view method, Json params) {
  // Ids count up from 1 and are used up even when the write fails, so no two requests of a
  // conversation share one. The client must still be open here, since the counter lives in state_.
  const int64_t id = state_->next_id++;
  Json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (auto written = write_message(message); !written) return fail(written.error());
  return id;
}

Status TyClient::notify(std::string_view method, Json params) {
  Json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  return write_message(message);
}

Status TyClient::write_message(const Json& message) {
  // state_ is null after close() or after the client was moved from.
  if (!state_ || !state_->stdin) return fail("could not communicate with `ty server`: the conversation is closed");
  if (auto written = support::write_all(state_->stdin.get(), frame_message(message)); !written) {
    return fail(fmt::format("could not communicate with `ty server`: {}", written.error()));
  }
  return {};
}

Result<Json> TyClient::wait_response(int64_t id, std::chrono::milliseconds timeout) {
  if (!state_) return fail("`ty server` disconnected");
  // The reply may have arrived during a wait for another id. It is handed out once: taking it
  // erases the entry, and no time-out applies to it.
  if (auto stashed = state_->pending.find(id); stashed != state_->pending.end()) {
    Json result = std::move(stashed->second);
    state_->pending.erase(stashed);
    return result;
  }
  // One deadline covers the whole loop, so unrelated messages do not extend the wait: with 15 s
  // allowed, a notification after 14 s leaves 1 s. The check at the top of each round also ends
  // the loop when messages keep arriving.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return fail("`ty server` request timed out");
    auto received = state_->replies.recv_until(deadline);
    if (!received) {
      if (received.error() == support::RecvError::Timeout) return fail("`ty server` request timed out");
      return fail("`ty server` disconnected");
    }
    const Json& message = *received;
    const bool has_method = support::json_member(message, "method") != nullptr;
    const Json* id_member = support::json_member(message, "id");
    const auto message_id = id_member ? support::json_int64(*id_member) : std::nullopt;
    if (!message_id) continue;  // notifications, and ids we cannot answer or match
    // This test has to precede the matching by id, because the server numbers its own requests.
    // Its request 1 may arrive while we wait for the reply to our request 1, and must be answered,
    // not returned as the result.
    if (has_method) {
      Json answer = {{"id", *message_id}, {"jsonrpc", "2.0"}, {"result", nullptr}};
      if (auto written = write_message(answer); !written) return fail(written.error());
      continue;
    }
    // An error reply ends the current wait whichever request it answers, and is not kept in
    // pending.
    if (const Json* error = support::json_member(message, "error")) {
      return fail(fmt::format("`ty server` returned an error: {}", support::write_json(*error)));
    }
    const Json* result = support::json_member(message, "result");
    Json value = result ? *result : Json(nullptr);
    if (*message_id == id) return value;
    // A second reply to the same id replaces the first.
    state_->pending.insert_or_assign(*message_id, std::move(value));
  }
}

void TyClient::close() {
  if (!state_) return;
  // The id -1 cannot clash with those of request(), which start at 1. The reply is not awaited:
  // the kill that follows means the wait for the process does not depend on the server's
  // cooperation, so a failed write can be ignored as well.
  Json shutdown = {{"id", -1}, {"jsonrpc", "2.0"}, {"method", "shutdown"}, {"params", nullptr}};
  (void)write_message(shutdown);
  (void)state_->process.kill();
  (void)state_->process.wait();
  // Dropping the state closes the server's input and the receiving end, so a reader thread
  // still running ends at its next send.
  state_.reset();
}

}  // namespace brevant::ty
