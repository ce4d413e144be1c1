// Directory walking with ignore files: one level of rules per directory on the way down.
#include "support/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <tbb/task_group.h>

#include "support/ignore.h"
#include "support/utf8.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

std::string os_error(int err) { return std::generic_category().message(err); }

// The rules that one directory contributes.
struct Level {
  std::string dir;  // absolute, no trailing "/" except for the root "/"
  bool has_git = false;
  IgnoreFile dot_ignore;
  IgnoreFile git_ignore;
  IgnoreFile git_exclude;
};

// Adds the slash only where it is lacking, so "/" and "a" give "/a" rather than "//a". Ignore
// rules are matched against paths built this way.
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Follows symbolic links, so a dangling link counts as missing. Both a directory and a file named
// ".git" count as present.
bool exists_followed(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads an ignore file; a missing one is empty, an unreadable one is an error.
Result<std::optional<std::string>> read_optional(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist either.
    // Other errors, such as a denied search permission, are reported and end the walk of that
    // directory.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(fmt::format("{}: {}", display_path(path), os_error(errno)));
  }
  // A directory or a device under an ignore file's name counts as no file at all, and is never
  // opened.
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>();
  std::ifstream in(path, std::ios::binary);
  // A failed stream open need not set errno, so EIO stands in when it is zero.
  if (!in) return fail(fmt::format("{}: {}", display_path(path), os_error(errno ? errno : EIO)));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return fail(fmt::format("{}: {}", display_path(path), os_error(EIO)));
  return std::optional<std::string>(ss.str());
}

Result<IgnoreFile> load_rules(const std::string& file, const std::string& base) {
  auto text = read_optional(file);
  if (!text) return std::unexpected(text.error());
  // No file gives an empty rule set, so callers can match against it without asking whether the
  // file was there.
  if (!*text) return IgnoreFile();
  return IgnoreFile::parse(**text, base);
}

// The directory a `.git` entry stands for: itself, or the target of a "gitdir:" file.
std::string git_dir_of(const std::string& dir) {
  std::string dotgit = join(dir, ".git");
  struct stat st;
  if (::stat(dotgit.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(dotgit);
    std::string line;
    if (std::getline(in, line) && line.starts_with("gitdir:")) {
      std::string target = line.substr(7);
      target.erase(0, target.find_first_not_of(" \t"));
      while (!target.empty() && (target.back() == '\r' || target.back() == ' ')) target.pop_back();
      // A relative target is taken from the directory holding the ".git" file: "gitdir:
      // ../.git/modules/m" in "/r/m" gives "/r/m/../.git/modules/m".
      if (!target.empty() && target[0] != '/') target = join(dir, target);
      return target;
    }
  }
  return dotgit;
}

// Which of the names that shape a level a directory listing showed.
struct Present {
  // The defaults are true so that a directory that was not listed, such as a parent of the walked
  // one, has each name looked up on disk.
  bool dot_ignore = true;
  bool git_ignore = true;
  bool dot_git = true;
};

// With `present` from a listing, names the listing did not show are not looked up.
Result<Level> load_level(const std::string& dir, Present present = {}) {
  Level level;
  level.dir = dir;
  level.has_git = present.dot_git && exists_followed(join(dir, ".git"));
  if (present.dot_ignore) {
    auto dot_ignore = load_rules(join(dir, ".ignore"), dir);
    if (!dot_ignore) return std::unexpected(dot_ignore.error());
    level.dot_ignore = std::move(*dot_ignore);
  }
  if (present.git_ignore) {
    auto git_ignore = load_rules(join(dir, ".gitignore"), dir);
    if (!git_ignore) return std::unexpected(git_ignore.error());
    level.git_ignore = std::move(*git_ignore);
  }
  if (level.has_git) {
    // The exclude file lies inside the git directory, but its patterns are based on the directory
    // that holds ".git".
    auto exclude = load_rules(join(git_dir_of(dir), "info/exclude"), dir);
    if (!exclude) return std::unexpected(exclude.error());
    level.git_exclude = std::move(*exclude);
  }
  return level;
}

// The rules of one directory and, through `parent`, of every directory above it.
struct LevelChain {
  Level level;
  // Levels are shared and constant once linked: sibling directories walked in parallel read the
  // same parents, and each task's pointer keeps its chain alive until it is done.
  std::shared_ptr<const LevelChain> parent;
  bool any_git = false;  // this level or one above holds `.git`
};

// What the walk of one directory found, in listing order: its files and the
// walks of its subdirectories, then the error that ended its own listing, if
// one did. Subdirectories are walked in parallel; reading the results in
// order gives what a walk one directory after the other gives, the first
// error included.
struct DirWalk {
  // Either `dir` is set and `file` is left at its defaults, or `dir` is null and `file` is the
  // result.
  struct Item {
    WalkedFile file;
    std::unique_ptr<DirWalk> dir;  // set for a subdirectory
  };
  std::vector<Item> items;
  std::optional<std::string> error;
};

// Loads the rules above the root, walks the tree as parallel tasks that each fill their own
// DirWalk, and then flattens those results on the calling thread. Only the global rules cache is
// changed by several tasks, under its mutex.
class Walker {
 public:
  Walker(fs::path display_root, std::vector<WalkedFile>& out, const std::function<bool(std::string_view)>& wanted)
      : display_root_(std::move(display_root)), out_(out), wanted_(wanted) {}

  Status run() {
    std::error_code ec;
    // The rules need absolute paths, while results and walk errors are shown under the root as the
    // caller gave it. The two paths are therefore carried side by side all the way down.
    fs::path abs = fs::canonical(display_root_, ec);
    if (ec) return fail(fmt::format("{}: {}", display_path(display_root_), ec.message()));
    // The parents' rules first, from the file system root down to the walked directory.
    std::vector<std::string> dirs;
    for (fs::path p = abs;; p = p.parent_path()) {
      dirs.push_back(p.string());
      // The file system root is its own parent, which ends the climb. For "/a/b" the list is
      // "/a/b", "/a", "/", reversed below.
      if (p == p.parent_path()) break;
    }
    std::reverse(dirs.begin(), dirs.end());
    std::string root = dirs.back();
    // The walked directory itself is taken off because walk_dir loads its level from its own
    // listing. For a walk of "/" nothing remains and the chain starts out null.
    dirs.pop_back();
    std::shared_ptr<const LevelChain> chain;
    for (const auto& d : dirs) {
      auto level = load_level(d);
      if (!level) return std::unexpected(level.error());
      chain = push_level(std::move(*level), std::move(chain));
    }
    auto global = global_git_ignore_path();
    if (!global.empty()) {
      auto text = read_optional(global.string());
      if (!text) return std::unexpected(text.error());
      // Set before any task starts and only read afterwards, so the tasks need no lock for it.
      if (*text) global_text_ = std::move(**text);
    }
    DirWalk top;
    tasks_.run([&] { walk_dir(top, root, display_root_, chain); });
    // Also waits for the tasks that running tasks add, so the whole tree is complete before it is
    // read. `top`, `root` and `chain` are captured by reference and must live until here.
    tasks_.wait();
    out_.reserve(out_.size() + count_files(top));
    return collect(top);
  }

 private:
  static std::shared_ptr<const LevelChain> push_level(Level level, std::shared_ptr<const LevelChain> parent) {
    auto chain = std::make_shared<LevelChain>();
    // Read from `parent` before it is moved away below. Carrying the flag down lets `ignored` know
    // at the deepest level whether any repository encloses the entry.
    chain->any_git = level.has_git || (parent && parent->any_git);
    chain->level = std::move(level);
    chain->parent = std::move(parent);
    return chain;
  }

  static size_t count_files(const DirWalk& walk) {
    size_t count = 0;
    // Files in a directory whose walk later failed are counted too, so this is an upper bound,
    // good enough for reserving.
    for (const DirWalk::Item& item : walk.items) count += item.dir ? count_files(*item.dir) : 1;
    return count;
  }

  // The files in walk order, or the first error in that order.
  Status collect(DirWalk& walk) {
    for (DirWalk::Item& item : walk.items) {
      if (!item.dir) {
        out_.push_back(std::move(item.file));
      } else if (auto status = collect(*item.dir); !status) {
        return status;
      }
    }
    // Comes after the items because a directory's own error arose after the entries already
    // recorded for it.
    if (walk.error) return fail(std::move(*walk.error));
    return {};
  }

  // The global file's patterns are relative to the repository that holds the entry; each
  // repository's copy is parsed once, whichever walk needs it first.
  const IgnoreFile& global_rules(const std::string& repo_dir) {
    std::lock_guard lock(global_rules_mutex_);
    auto& rules = global_rules_[repo_dir];
    // Parsed under the lock, so two tasks never parse for the same repository. The returned
    // reference stays good after unlocking: map insertions do not move the rules, and an entry is
    // never replaced.
    if (!rules) rules = std::make_unique<IgnoreFile>(IgnoreFile::parse(global_text_, repo_dir));
    return *rules;
  }

  // Deepest level first, as git and ripgrep decide.
  bool ignored(const std::string& path, bool is_dir, const LevelChain& deepest) {
    // Outside any repository, ".gitignore" files have no effect; ".ignore" files still do.
    const bool any_git = deepest.any_git;
    IgnoreMatch m_ignore = IgnoreMatch::None, m_git = IgnoreMatch::None, m_exclude = IgnoreMatch::None;
    bool saw_git = false;
    const Level* repo = nullptr;
    for (const LevelChain* at = &deepest; at != nullptr; at = at->parent.get()) {
      const Level& level = at->level;
      // For each kind of file the first level with an opinion wins, so a deeper directory
      // overrides those above it. ".ignore" files are consulted all the way up, past the
      // repository's top.
      if (m_ignore == IgnoreMatch::None) m_ignore = level.dot_ignore.match(path, is_dir);
      // `saw_git` is set only after a level has been matched, so the repository's top directory
      // still counts and those above it do not. With "/r/.git", "/r/.gitignore" applies to "/r/a"
      // and "/.gitignore" does not.
      if (any_git && !saw_git) {
        if (m_git == IgnoreMatch::None) m_git = level.git_ignore.match(path, is_dir);
        if (m_exclude == IgnoreMatch::None) m_exclude = level.git_exclude.match(path, is_dir);
      }
      if (level.has_git && !repo) repo = &level;
      saw_git = saw_git || level.has_git;
    }
    // Kinds rank before depth: a match in a distant ".ignore" beats one in the nearest
    // ".gitignore". Then come the exclude file and, last, the global rules of the nearest
    // repository.
    IgnoreMatch result = m_ignore;
    if (result == IgnoreMatch::None) result = m_git;
    if (result == IgnoreMatch::None) result = m_exclude;
    if (result == IgnoreMatch::None && repo && !global_text_.empty())
      result = global_rules(repo->dir).match(path, is_dir);
    // A match that is neither None nor Ignore keeps the entry, and has already kept the
    // lower-ranked rules from being asked.
    return result == IgnoreMatch::Ignore;
  }

  void walk_dir(DirWalk& out, const std::string& abs_dir, const fs::path& display_dir,
                const std::shared_ptr<const LevelChain>& parent) {
    DIR* d = ::opendir(abs_dir.c_str());
    if (!d) {
      out.error = fmt::format("{}: {}", display_path(display_dir), os_error(errno));
      return;
    }
    std::vector<std::pair<std::string, unsigned char>> names;
    Present present{false, false, false};
    // readdir returns null both at the end and on failure; only errno tells them apart. It is
    // cleared again before each further call because the loop body may change it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      // Hidden entries are never walked or reported; they only tell which rule files load_level
      // has to look for.
      if (name.starts_with('.')) {  // hidden, and "." and ".."
        present.dot_ignore |= name == ".ignore";
        present.git_ignore |= name == ".gitignore";
        present.dot_git |= name == ".git";
        errno = 0;
        continue;
      }
      names.emplace_back(std::string(name), e->d_type);
      errno = 0;
    }
    // Saved before closedir, which may overwrite errno.
    int read_errno = errno;
    ::closedir(d);
    if (read_errno != 0) {
      out.error = fmt::format("{}: {}", display_path(display_dir), os_error(read_errno));
      return;
    }
    // readdir promises no order; sorting by name makes the results, and the choice of the first
    // error, repeatable.
    std::sort(names.begin(), names.end());
    // The directory's own rules apply once it could be listed.
    auto level = load_level(abs_dir, present);
    if (!level) {
      out.error = std::move(level.error());
      return;
    }
    walk_entries(out, abs_dir, display_dir, push_level(std::move(*level), parent), names);
  }

  void walk_entries(DirWalk& out, const std::string& abs_dir, const fs::path& display_dir,
                    const std::shared_ptr<const LevelChain>& chain,
                    const std::vector<std::pair<std::string, unsigned char>>& names) {
    for (const auto& [name, type] : names) {
      // The cheapest test comes first and spares rejected files the path building and rule
      // matching. Directories are never put to `wanted_`, and an empty function accepts every
      // name. It is called from parallel tasks, so it must bear concurrent calls.
      if (type != DT_DIR && type != DT_UNKNOWN && wanted_ && !wanted_(name)) continue;
      std::string abs = join(abs_dir, name);
      bool is_dir = type == DT_DIR;
      // Some file systems do not report entry types. lstat does not follow links, so a link to a
      // directory is not descended into, just as with a reported link type.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(abs.c_str(), &st) != 0) {
          out.error = fmt::format("{}: {}", display_path(display_dir / name), os_error(errno));
          // Ends this directory only: entries already recorded stay, and subdirectory tasks
          // already started run on.
          return;
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      // An entry of a known type was filtered by name above.
      if (type == DT_UNKNOWN && !is_dir && wanted_ && !wanted_(name)) continue;
      // An ignored directory is dropped without being listed, so no rule file inside it can bring
      // its contents back.
      if (ignored(abs, is_dir, *chain)) continue;
      fs::path display = display_dir / name;
      if (!is_dir) {
        // Only an entry listed as DT_REG is marked regular and given its absolute path. Links, and
        // entries whose type had to come from lstat, get false and an empty string.
        const bool regular = type == DT_REG;
        out.items.push_back(
            DirWalk::Item{WalkedFile{std::move(display), regular, regular ? std::move(abs) : std::string()}, nullptr});
        continue;
      }
      auto sub = std::make_unique<DirWalk>();
      // The task holds the DirWalk's own address, not that of its item: `items` may reallocate as
      // it grows, but the object behind the unique_ptr stays put.
      DirWalk* target = sub.get();
      out.items.push_back(DirWalk::Item{WalkedFile{}, std::move(sub)});
      // The item is placed in the parent before its task starts, so its position follows the
      // sorted names however long the task takes. Paths and chain are captured by value because
      // this call may return first.
      tasks_.run([this, target, abs = std::move(abs), display = std::move(display), chain] {
        walk_dir(*target, abs, display, chain);
      });
    }
  }

  fs::path display_root_;
  std::vector<WalkedFile>& out_;
  // Held by reference, like `out_`: both must outlive the walker.
  const std::function<bool(std::string_view)>& wanted_;
  std::string global_text_;
  std::mutex global_rules_mutex_;
  std::map<std::string, std::unique_ptr<IgnoreFile>> global_rules_;
  // Declared last and so destroyed first, before the members its tasks use.
  tbb::task_group tasks_;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string expand_home(std::string path) {
  // Only the plain "~" is expanded: with HOME "/home/u", "~/x" becomes "/home/u/x", while
  // "~other/x" stays as it is.
  if (path == "~" || path.starts_with("~/")) return env("HOME") + path.substr(1);
  return path;
}

// core.excludesFile from one git configuration file, when it sets it.
std::optional<std::string> excludes_file_from(const std::string& config_path) {
  std::ifstream in(config_path);
  if (!in) return std::nullopt;
  std::optional<std::string> found;
  std::string line;
  bool in_core = false;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest[0] == '#' || rest[0] == ';') continue;
    if (rest[0] == '[') {
      size_t close = rest.find(']');
      std::string section(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      std::transform(section.begin(), section.end(), section.begin(), [](unsigned char c) { return std::tolower(c); });
      // Section names compare without regard to case, and the whole bracket content must be
      // "core": a section with a subsection does not match.
      in_core = section == "core";
      if (close == std::string_view::npos) continue;
      // A setting may follow its section header on the same line, as in "[core] excludesFile = x",
      // so the rest of the line is still read.
      rest = rest.substr(close + 1);
      size_t more = rest.find_first_not_of(" \t");
      if (more == std::string_view::npos) continue;
      rest = rest.substr(more);
    }
    if (!in_core) continue;
    size_t eq = rest.find('=');
    std::string key(rest.substr(0, eq));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // A key without "=" is skipped here, before `eq + 1` is used below.
    if (key != "excludesfile" || eq == std::string_view::npos) continue;
    std::string value;
    bool quoted = false;
    std::string_view raw = rest.substr(eq + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      // Quotes are dropped and only switch comment handling: "~/a#b" in quotes followed by ";
      // note" yields ~/a#b, whereas an unquoted "#" or ";" ends the value.
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i + 1 < raw.size()) {
        char n = raw[++i];
        value.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
      } else if (!quoted && (c == '#' || c == ';')) {
        break;
      } else {
        value.push_back(c);
      }
    }
    size_t b = value.find_first_not_of(" \t\r");
    size_t e = value.find_last_not_of(" \t\r");
    // No early return: a later setting in the same file replaces an earlier one.
    found = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
  }
  return found;
}

}  // namespace

fs::path global_git_ignore_path() {
  std::string home = env("HOME");
  std::string xdg = env("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset. With HOME missing as well there is no configuration
  // directory, and the result may be an empty path, which the walker takes as no global rules.
  std::string config_dir = !xdg.empty() ? xdg : home.empty() ? std::string() : home + "/.config";
  std::optional<std::string> excludes;
  if (!config_dir.empty()) excludes = excludes_file_from(config_dir + "/git/config");
  // Read second so that a setting in ~/.gitconfig overrides the one in the configuration
  // directory.
  if (!home.empty())
    if (auto v = excludes_file_from(home + "/.gitconfig")) excludes = v;
  if (excludes && !excludes->empty()) return expand_home(*excludes);
  if (config_dir.empty()) return {};
  return fs::path(config_dir) / "git" / "ignore";
}

Result<std::vector<WalkedFile>> walk_file_entries(const fs::path& root,
                                                  const std::function<bool(std::string_view)>& wanted) {
  std::vector<WalkedFile> out;
  Walker walker(root, out, wanted);
  // On an error the files gathered so far are dropped with `out`; the caller gets either the full
  // list or the error.
  if (auto status = walker.run(); !status) return std::unexpected(status.error());
  return out;
}

}  // namespace brevant::support
