// The ignore-aware directory walk that finds the files below a directory argument.
//
// Hidden names (a leading ".") are skipped, files and directories alike. `.ignore` files are
// honoured everywhere, in the walked directory's parents too. Inside a git repository (a
// directory at or above the entry holds `.git`) `.gitignore` files of every level up to the
// repository root, its `info/exclude` and the user's global ignore file are honoured as well.
// At each level the deeper file decides first; `.ignore` beats `.gitignore`, which beats the
// exclude file, which beats the global file. Symbolic links to directories are reported as
// entries but never entered; the walked directory itself is always entered.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brevant::support {

// The entries below `root` that are not directories (files, symbolic links, others) and whose
// own name `wanted` accepts (all when it is empty), each as `root` joined with the names below
// it, in no particular order. Each says whether the listing showed it as a regular file (not a
// link) and then carries its canonical path: the walk resolves the walked directory once and
// never enters a link. The error text names the path that failed and why.
struct WalkedFile {
  std::filesystem::path path;
  bool regular = false;
  std::string canonical;  // only for regular files
};
Result<std::vector<WalkedFile>> walk_file_entries(const std::filesystem::path& root,
                                                  const std::function<bool(std::string_view name)>& wanted = {});

// The global git ignore file: core.excludesFile of the user's git configuration, else
// $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore. Empty when none can be named.
std::filesystem::path global_git_ignore_path();

}  // namespace brevant::support
