// A file's bytes are read in blocks and never decoded: it failed the check
// because its text is not what the reader takes (another encoding, a syntax
// the parser refuses), and Python may still import it; one that cannot be
// read at all cannot be imported either. A name runs into a
// neighbouring byte of a non-ASCII character, as a Python identifier does, so
// that `café` does not count as `caf`; a name that only a string spells (for
// `getattr`) still counts.
#include "fix/index/unchecked_files.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/name_order.h"
#include "support/path_order.h"

namespace brevant::fix {
namespace {

constexpr std::string_view kReason =
    "the file could not be read or parsed, so a call of this name in it may rely on the defaults";

// Every byte of a non-ASCII character may belong to a name.
bool may_be_in_name(unsigned char byte) {
  return byte == '_' || byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

}  // namespace

bool for_each_name_in_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& found) {
  // A FIFO or a device would block or never end.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string run;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      if (may_be_in_name(static_cast<unsigned char>(block[i]))) {
        run.push_back(block[i]);
      } else if (!run.empty()) {
        found(run);
        run.clear();
      }
    }
  }
  if (!run.empty()) found(run);
  return !in.bad();
}

void keep_defaults_named_in_unchecked_files(const std::vector<report::Diagnostic>& diagnostics,
                                            const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed,
                                            std::vector<model::SkippedCall>& skipped) {
  if (index.default_keys.empty()) return;
  support::PathSet seen;
  for (const report::Diagnostic& d : diagnostics) {
    if (d.code != "BRV000" || !seen.insert(d.path).second) continue;
    std::set<std::string, support::NameLess> named;
    for_each_name_in_file(d.path, [&](std::string_view name) {
      if (index.default_keys.contains(name)) named.emplace(name);
    });
    for (const std::string& name : named) {
      const auto& keys = index.default_keys.find(name)->second;
      if (keys.empty()) continue;
      vetoed.insert(keys.begin(), keys.end());
      skipped.push_back(
          model::SkippedCall{.path = d.path, .callee = name, .reason = std::string(kReason), .line = 1, .column = 1});
    }
  }
}

}  // namespace brevant::fix
