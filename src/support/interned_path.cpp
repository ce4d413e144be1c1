#include "support/interned_path.h"

#include <array>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace brevant::support {

namespace {

struct SpellingHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  size_t operator()(const StoredPath& p) const { return (*this)(std::string_view(p.path.native())); }
};
struct SameSpelling {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const StoredPath& p) { return p.path.native(); }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }
};

// Shards, each under its own lock, so that threads storing different paths
// seldom wait for each other. Most calls find a path stored already, often
// one that every thread is asking about at once: they only read, side by
// side. Set nodes never move: the stored paths stay put.
struct Shard {
  std::shared_mutex mutex;
  std::unordered_set<StoredPath, SpellingHash, SameSpelling> paths;
};
constexpr size_t kShards = 16;

std::array<Shard, kShards>& shards() {
  // Never destroyed: records holding stored paths may outlive every other
  // static object.
  static auto* all = new std::array<Shard, kShards>();
  return *all;
}

}  // namespace

const StoredPath& intern_path(const std::filesystem::path& path) {
  const std::string_view spelling = path.native();
  // A thread mostly asks for the path it asked for last (the file it works
  // on): that one is given back without hashing the spelling or taking a
  // shard's lock, whose shared count every thread would write.
  thread_local const StoredPath* last = nullptr;
  if (last != nullptr && std::string_view(last->path.native()) == spelling) return *last;
  const size_t hash = SpellingHash{}(spelling);
  Shard& shard = shards()[(hash >> 7) % kShards];
  {
    std::shared_lock lock(shard.mutex);
    if (auto found = shard.paths.find(spelling); found != shard.paths.end()) return *(last = &*found);
  }
  std::unique_lock lock(shard.mutex);
  auto found = shard.paths.find(spelling);
  if (found == shard.paths.end()) found = shard.paths.insert(StoredPath{path, plainly_written(path.native())}).first;
  return *(last = &*found);
}

}  // namespace brevant::support
