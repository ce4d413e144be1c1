// Black-box tests of the brevant binary: every directory under cases/ is one
// run, compared exactly on standard output, standard error and exit status.
// The case format is described in cases/README.md; BREVANT_REGENERATE=1
// rewrites the expectations from the actual run for review.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// The name of each directory in here is the parameter of one test, from which the test builds the
// path of its case again.
const fs::path kCasesDir = fs::path(BREVANT_TEST_DIR) / "cases";

// Files of a case directory that steer the run and are not copied to its tree.
const std::set<std::string> kControlFiles = {"cmd",
                                             "env",
                                             "setup.sh",
                                             "ty",
                                             "io",
                                             "cwd",
                                             "tree.txt",
                                             "expected_stdout",
                                             "expected_stderr",
                                             "expected_status",
                                             "README.md",
                                             "after.sh",
                                             "expected_after"};

constexpr int kTimeoutSeconds = 120;

// Binary mode keeps the bytes as they are, which the exact comparison relies on. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give "a" and "b", while "a\n\n"
// gives "a" and an empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The directory of this path matters too: install_ty takes the files for its "standin" mode from
// beside the binary.
fs::path binary_under_test() {
  if (const char* override_path = std::getenv("BREVANT_BLACKBOX_BINARY")) return override_path;
  return fs::path(BREVANT_BINARY_DIR) / "brevant";
}

// "# --- pkg/mod.py" starts a file; the lines up to the next marker are its text.
void expand_tree_text(const std::string& text, const fs::path& work) {
  std::optional<fs::path> current;
  std::string body;
  // Writes the file collected so far. It runs at each marker and once after the loop for the last
  // file; before the first marker current is empty, so text up there is dropped.
  auto flush = [&] {
    if (current) write_file(work / *current, body);
    body.clear();
  };
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("# --- ")) {
      flush();
      current = line.substr(6);
    } else if (current) {
      // Each line gets its newline back, so a file with any text ends in one. "# --- a.py", "x =
      // 1", "# --- b.py" gives a.py with "x = 1\n" and an empty b.py.
      body += line + "\n";
    }
  }
  flush();
}

// "none" leaves bin without a `ty`, "standin" copies the one from the build directory, and any
// other mode, "fake" included, writes the small script.
void install_ty(const std::string& mode, const fs::path& bin) {
  if (mode == "none") return;
  if (mode == "standin") {
    fs::path build = binary_under_test().parent_path();
    fs::copy_file(build / "ty", bin / "ty");
    fs::copy_file(build / "ty-proxy.js", bin / "ty-proxy.js");
    return;
  }
  // A fake that answers the availability probe and nothing else.
  write_file(bin / "ty", "#!/bin/sh\nif [ \"$1\" = version ]; then echo 'ty 0.0.0 (fake)'; exit 0; fi\nexit 1\n");
  // A newly written file is not executable, so the script could not be started without this; the
  // mode becomes 0750.
  fs::permissions(bin / "ty", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

// The status is the exit code, or 128 plus the signal number when a signal ended the process.
struct RunOutput {
  std::string out, err;
  int status = -1;
};

// Where a standard stream of the child goes: "capture" (default), "full"
// (/dev/full) or "closed" (a pipe whose reading end is already closed).
int stream_target(const std::string& mode, int& capture_read_end) {
  int fds[2];
  // Every write to /dev/full fails with "no space left on device", which shows how the program
  // handles a failed write.
  if (mode == "full") return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // With O_CLOEXEC the child's exec drops the original descriptors, while the dup2 copies on its
  // standard streams stay open. Otherwise the child would hold the reading ends of its own output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  if (mode == "closed") {
    ::close(fds[0]);
  } else {
    // Set only when capturing. In the other modes the caller's -1 stays, so run_binary polls
    // nothing for that stream and its text remains empty.
    capture_read_end = fds[0];
  }
  return fds[1];
}

RunOutput run_binary(const fs::path& binary, const std::vector<std::string>& args, const fs::path& cwd,
                     const std::map<std::string, std::string>& env, const std::map<std::string, std::string>& io) {
  RunOutput result;
  int out_read = -1, err_read = -1;
  auto mode = [&](const char* stream) {
    auto it = io.find(stream);
    return it == io.end() ? std::string("capture") : it->second;
  };
  int out_write = stream_target(mode("stdout"), out_read);
  int err_write = stream_target(mode("stderr"), err_read);

  std::vector<std::string> env_strings;
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  // The pointers refer into env_strings, so that vector must be complete before the first one is
  // taken: growing it afterwards could move the strings. argv below follows the same order.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {binary.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Both pointer arrays are ready before the fork, so the child only has to set up its
  // descriptors, signal and directory before the exec.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Reading standard input gives end of file at once, so a run cannot hang waiting for the
    // terminal.
    int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(out_write, STDOUT_FILENO);
    ::dup2(err_write, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    // 127 stands for a failed chdir as well as a failed exec. _exit leaves without running the
    // exit handlers the child inherited from the test process.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_write);
  ::close(err_write);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  std::vector<pollfd> fds;
  if (out_read >= 0) fds.push_back({out_read, POLLIN, 0});
  if (err_read >= 0) fds.push_back({err_read, POLLIN, 0});
  // Both pipes are served in one loop, because a child blocked on a full standard error would
  // never finish its standard output. The loop ends when each captured pipe reports end of file,
  // which is possible only because the parent closed its own writing ends above.
  while (!fds.empty()) {
    // poll returns after at most a second, so a silent child is noticed soon after the deadline.
    // Leaving the loop leads to waitpid, which collects the killed process.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the run took longer than " << kTimeoutSeconds << " s";
      break;
    }
    if (::poll(fds.data(), fds.size(), 1000) < 0) break;
    for (size_t i = 0; i < fds.size();) {
      // Any event leads to a read, a hang-up included: what is still in the pipe is delivered
      // first, and only then does read return 0.
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (fds[i].fd == out_read ? result.out : result.err).append(buffer, static_cast<size_t>(got));
        ++i;
      } else {
        ::close(fds[i].fd);
        // The next entry moves to index i, so i must not advance here.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // This is the shell's convention: a run ended by SIGKILL (9) gives 137, one ended by SIGPIPE
  // (13) gives 141.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// Temporary directories vary from run to run: they are shown as {WORK}.
std::string normalise(std::string text, const fs::path& work) {
  // The program may print the directory as given or with its symbolic links resolved, so both
  // spellings are replaced.
  std::vector<std::string> spellings = {work.string()};
  std::error_code ec;
  fs::path canonical = fs::canonical(work, ec);
  if (!ec && canonical != work) spellings.push_back(canonical.string());
  // The longer spelling goes first, since the shorter may be part of it: replacing "/tmp/x/work"
  // first would turn "/private/tmp/x/work" into "/private{WORK}".
  std::sort(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& spelling : spellings) {
    for (size_t at = text.find(spelling); at != std::string::npos; at = text.find(spelling, at)) {
      text.replace(at, spelling.size(), "{WORK}");
      // Continues behind the inserted "{WORK}", which is six characters long.
      at += 6;
    }
  }
  return text;
}

// Used for the "env" and "io" files; a missing file gives an empty map. Only the first "="
// separates, so "A=b=c" maps A to "b=c". A line without one becomes a key with an empty value, and
// a repeated key keeps its last value.
std::map<std::string, std::string> key_values(const fs::path& path) {
  std::map<std::string, std::string> out;
  if (!fs::exists(path)) return out;
  for (const std::string& line : lines_of(read_file(path))) {
    if (line.empty() || line.starts_with("#")) continue;
    auto equals = line.find('=');
    out[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
  }
  return out;
}

std::string substitute(std::string text, const fs::path& work, const fs::path& bin) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{WORK}", work.string()},
                            {"{BIN}", bin.string()},
                            {"{SOURCE}", BREVANT_SOURCE_DIR}}) {
    // The search resumes behind the inserted value, so a path that happens to contain the
    // placeholder cannot make the loop endless.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  if (!fs::is_directory(kCasesDir)) return names;
  for (const auto& entry : fs::directory_iterator(kCasesDir)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

class BlackBox : public ::testing::TestWithParam<std::string> {};

TEST_P(BlackBox, Run) {
  const fs::path case_dir = kCasesDir / GetParam();
  const fs::path binary = binary_under_test();
  ASSERT_TRUE(fs::exists(binary)) << binary;

  // The three directories are siblings, so the binaries and the home directory do not show up in
  // the tree the program works on.
  brevant::testing::TempTree temp;
  const fs::path work = temp.root() / "work";
  const fs::path bin = temp.root() / "bin";
  const fs::path home = temp.root() / "home";
  fs::create_directories(work);
  fs::create_directories(bin);
  fs::create_directories(home);

  for (const auto& entry : fs::directory_iterator(case_dir)) {
    if (kControlFiles.contains(entry.path().filename().string())) continue;
    fs::copy(entry.path(), work / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // Runs after the copy, so a file named in tree.txt replaces a copied one at the same path.
  if (fs::exists(case_dir / "tree.txt")) expand_tree_text(read_file(case_dir / "tree.txt"), work);

  // The program looks for `ty` beside its own binary first: run a copy of it
  // from a directory whose `ty` this case chooses.
  // A hard link where the file system allows it spares copying the binary per case.
  std::error_code link_error;
  fs::create_hard_link(binary, bin / "brevant", link_error);
  if (link_error) fs::copy_file(binary, bin / "brevant");
  std::string ty_mode = "fake";
  if (fs::exists(case_dir / "ty")) {
    auto lines = lines_of(read_file(case_dir / "ty"));
    if (!lines.empty()) ty_mode = lines.front();
  }
  install_ty(ty_mode, bin);

  // Built from nothing instead of inherited, so that settings of the machine running the tests do
  // not change the output.
  std::map<std::string, std::string> env = {
      {"PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home.string()},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"LC_ALL", "C.UTF-8"},
  };
  // Sanitizer builds are steered from outside the case.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (ty_mode == "standin") env["PATH"] = std::string(BREVANT_SOURCE_DIR) + "/node_modules/.bin:" + env["PATH"];
  for (const auto& [key, value] : key_values(case_dir / "env")) {
    // The line "-HOME" removes HOME, while "HOME=" sets it to an empty string. As the file is
    // applied last, a case can override every variable set above.
    if (value.empty() && key.starts_with("-")) {
      env.erase(key.substr(1));
    } else {
      env[key] = substitute(value, work, bin);
    }
  }

  if (fs::exists(case_dir / "setup.sh")) {
    std::map<std::string, std::string> setup_env = env;
    // The script is run from the case directory itself but with work as its current directory, so
    // relative paths in it refer to the temporary tree.
    RunOutput setup = run_binary("/bin/sh", {(case_dir / "setup.sh").string()}, work, setup_env, {});
    ASSERT_EQ(setup.status, 0) << "setup.sh failed:\n" << setup.out << setup.err;
  }

  std::vector<std::string> args;
  if (fs::exists(case_dir / "cmd")) {
    // One line is one argument and no shell is involved: spaces stay part of it, quotes are
    // literal, and an empty line passes an empty argument.
    for (const std::string& line : lines_of(read_file(case_dir / "cmd"))) args.push_back(substitute(line, work, bin));
  }
  fs::path cwd = work;
  if (fs::exists(case_dir / "cwd")) {
    auto lines = lines_of(read_file(case_dir / "cwd"));
    if (!lines.empty()) cwd = work / lines.front();
  }

  RunOutput actual = run_binary(bin / "brevant", args, cwd, env, key_values(case_dir / "io"));
  actual.out = normalise(actual.out, work);
  actual.err = normalise(actual.err, work);

  // What the run left in the tree (rewritten files, metadata, leftovers).
  std::optional<std::string> after;
  if (fs::exists(case_dir / "after.sh")) {
    // Only the script's standard output is compared; its standard error appears just in the
    // failure message.
    RunOutput check = run_binary("/bin/sh", {(case_dir / "after.sh").string()}, work, env, {});
    ASSERT_EQ(check.status, 0) << "after.sh failed:\n" << check.out << check.err;
    after = normalise(check.out, work);
  }

  if (const char* regenerate = std::getenv("BREVANT_REGENERATE"); regenerate && std::string(regenerate) == "1") {
    for (auto [name, text] : {std::pair{"expected_stdout", &actual.out}, {"expected_stderr", &actual.err}}) {
      if (text->empty()) {
        // An empty stream is recorded as no file, which `expected` below reads back as an empty
        // string.
        fs::remove(case_dir / name);
      } else {
        write_file(case_dir / name, *text);
      }
    }
    write_file(case_dir / "expected_status", std::to_string(actual.status) + "\n");
    if (after) write_file(case_dir / "expected_after", *after);
    // Nothing is compared in this mode, so the test passes with whatever the run produced.
    return;
  }

  auto expected = [&](const char* name) {
    fs::path path = case_dir / name;
    return fs::exists(path) ? read_file(path) : std::string();
  };
  // EXPECT carries on after a mismatch, so one run reports all streams that differ.
  EXPECT_EQ(actual.out, expected("expected_stdout")) << "standard output of " << GetParam();
  EXPECT_EQ(actual.err, expected("expected_stderr")) << "standard error of " << GetParam();
  if (after) {
    EXPECT_EQ(*after, expected("expected_after")) << "the tree after " << GetParam() << " (after.sh)";
  }
  std::string status_text = expected("expected_status");
  // The status file is written on every regeneration, even for 0, so its absence means the case
  // was never recorded. The test has to stop here because std::stoi throws on an empty string.
  ASSERT_FALSE(status_text.empty()) << GetParam() << " has no expected_status (run with BREVANT_REGENERATE=1)";
  EXPECT_EQ(actual.status, std::stoi(status_text)) << "exit status of " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackBox, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "a-b" becomes "a_b". The results must be unique: two case directories
                           // may not differ in the replaced characters alone.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
// Without this, GoogleTest reports a failure when there are no cases to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlackBox);

}  // namespace
