// The inside of a TyClient, shared by the files that implement its operations.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/channel.h"
#include "support/json_io.h"
#include "support/process.h"
#include "ty_resolver/ty_client.h"

namespace brevant::ty {

struct TyClient::State {
  support::Child process;
  support::UniqueFd stdin;
  support::Receiver<support::Json> replies;
  // Only looked up, never iterated: hashed.
  std::unordered_set<std::string> opened;  // absolute lexical paths, without a trailing "/"
  std::unordered_map<int64_t, support::Json> pending;
  int64_t next_id = 1;
  TyTimeouts timeouts;
};

}  // namespace brevant::ty
