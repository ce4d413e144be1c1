// The module names that Python's standard library owns, and those that some
// common CPython build compiles into the interpreter, as constant sorted
// tables. The names are the union of `sys.stdlib_module_names` and of
// `sys.builtin_module_names` of Debian's Python 3.11 and of CPython 3.12 and
// 3.13 built from source (which build in far fewer modules than Debian's).
#include "model/stdlib_modules.h"

#include <algorithm>
#include <array>

namespace brevant::model {

namespace {

// The tables stay packed, as printed.
// clang-format off
constexpr std::array<std::string_view, 319> kStdlibModules = {
    "__future__", "_abc", "_aix_support", "_android_support", "_ast", "_asyncio", "_bisect", "_blake2",
    "_bootsubprocess", "_bz2", "_codecs", "_codecs_cn", "_codecs_hk", "_codecs_iso2022", "_codecs_jp", "_codecs_kr",
    "_codecs_tw", "_collections", "_collections_abc", "_colorize", "_compat_pickle", "_compression", "_contextvars",
    "_crypt", "_csv", "_ctypes", "_curses", "_curses_panel", "_datetime", "_dbm", "_decimal", "_elementtree",
    "_frozen_importlib", "_frozen_importlib_external", "_functools", "_gdbm", "_hashlib", "_heapq", "_imp",
    "_interpchannels", "_interpqueues", "_interpreters", "_io", "_ios_support", "_json", "_locale", "_lsprof",
    "_lzma", "_markupbase", "_md5", "_msi", "_multibytecodec", "_multiprocessing", "_opcode", "_opcode_metadata",
    "_operator", "_osx_support", "_overlapped", "_pickle", "_posixshmem", "_posixsubprocess", "_py_abc",
    "_pydatetime", "_pydecimal", "_pyio", "_pylong", "_pyrepl", "_queue", "_random", "_scproxy", "_sha1", "_sha2",
    "_sha256", "_sha3", "_sha512", "_signal", "_sitebuiltins", "_socket", "_sqlite3", "_sre", "_ssl", "_stat",
    "_statistics", "_string", "_strptime", "_struct", "_suggestions", "_symtable", "_sysconfig", "_thread",
    "_threading_local", "_tkinter", "_tokenize", "_tracemalloc", "_typing", "_uuid", "_warnings", "_weakref",
    "_weakrefset", "_winapi", "_wmi", "_zoneinfo", "abc", "aifc", "antigravity", "argparse", "array", "ast",
    "asynchat", "asyncio", "asyncore", "atexit", "audioop", "base64", "bdb", "binascii", "bisect", "builtins",
    "bz2", "cProfile", "calendar", "cgi", "cgitb", "chunk", "cmath", "cmd", "code", "codecs", "codeop",
    "collections", "colorsys", "compileall", "concurrent", "configparser", "contextlib", "contextvars", "copy",
    "copyreg", "crypt", "csv", "ctypes", "curses", "dataclasses", "datetime", "dbm", "decimal", "difflib", "dis",
    "distutils", "doctest", "email", "encodings", "ensurepip", "enum", "errno", "faulthandler", "fcntl", "filecmp",
    "fileinput", "fnmatch", "fractions", "ftplib", "functools", "gc", "genericpath", "getopt", "getpass", "gettext",
    "glob", "graphlib", "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "idlelib", "imaplib", "imghdr",
    "imp", "importlib", "inspect", "io", "ipaddress", "itertools", "json", "keyword", "lib2to3", "linecache",
    "locale", "logging", "lzma", "mailbox", "mailcap", "marshal", "math", "mimetypes", "mmap", "modulefinder",
    "msilib", "msvcrt", "multiprocessing", "netrc", "nis", "nntplib", "nt", "ntpath", "nturl2path", "numbers",
    "opcode", "operator", "optparse", "os", "ossaudiodev", "pathlib", "pdb", "pickle", "pickletools", "pipes",
    "pkgutil", "platform", "plistlib", "poplib", "posix", "posixpath", "pprint", "profile", "pstats", "pty", "pwd",
    "py_compile", "pyclbr", "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random", "re", "readline",
    "reprlib", "resource", "rlcompleter", "runpy", "sched", "secrets", "select", "selectors", "shelve", "shlex",
    "shutil", "signal", "site", "smtpd", "smtplib", "sndhdr", "socket", "socketserver", "spwd", "sqlite3",
    "sre_compile", "sre_constants", "sre_parse", "ssl", "stat", "statistics", "string", "stringprep", "struct",
    "subprocess", "sunau", "symtable", "sys", "sysconfig", "syslog", "tabnanny", "tarfile", "telnetlib", "tempfile",
    "termios", "textwrap", "this", "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib",
    "trace", "traceback", "tracemalloc", "tty", "turtle", "turtledemo", "types", "typing", "unicodedata",
    "unittest", "urllib", "uu", "uuid", "venv", "warnings", "wave", "weakref", "webbrowser", "winreg", "winsound",
    "wsgiref", "xdrlib", "xml", "xmlrpc", "zipapp", "zipfile", "zipimport", "zlib", "zoneinfo",
};

// Nearly a subset of the table above: "xxsubtype" is the one name found here alone, so a name can
// be built in for may_be_builtin_module and still be unknown to is_stdlib_module_name. The
// declared size has to follow the entries: one too many does not compile, and one too few leaves
// an empty view at the end, which sorts before "zlib" and fails the check below.
constexpr std::array<std::string_view, 64> kBuiltinModules = {
    "_abc", "_ast", "_bisect", "_blake2", "_codecs", "_collections", "_csv", "_datetime", "_elementtree",
    "_functools", "_heapq", "_imp", "_io", "_locale", "_md5", "_opcode", "_operator", "_pickle", "_posixsubprocess",
    "_random", "_sha1", "_sha256", "_sha3", "_sha512", "_signal", "_socket", "_sre", "_stat", "_statistics",
    "_string", "_struct", "_suggestions", "_symtable", "_sysconfig", "_thread", "_tokenize", "_tracemalloc",
    "_typing", "_warnings", "_weakref", "array", "atexit", "binascii", "builtins", "cmath", "errno", "faulthandler",
    "fcntl", "gc", "grp", "itertools", "marshal", "math", "posix", "pwd", "pyexpat", "select", "spwd", "sys",
    "syslog", "time", "unicodedata", "xxsubtype", "zlib",
};
// clang-format on

static_assert(std::is_sorted(kStdlibModules.begin(), kStdlibModules.end()));
// Both lookups are binary searches, which give wrong answers on an unsorted table, so a misplaced
// entry stops the build instead. The order is by bytes, not by number or alphabet: "_sha256" comes
// before "_sha3" because '2' is below '3', an underscore comes before every lowercase letter, and
// in the larger table "cProfile" comes before "calendar" because capitals sort below lowercase.
static_assert(std::is_sorted(kBuiltinModules.begin(), kBuiltinModules.end()));

}  // namespace

// Matches the whole name exactly, including case. A dotted name such as "os.path" is not an entry
// and gives false, so a caller holding one has to pass its first part, "os". An empty name gives
// false as well.
bool is_stdlib_module_name(std::string_view name) {
  // The search halves the 319 entries at each step, so a lookup takes about nine string
  // comparisons and allocates nothing. The table is constant, so calls from several threads need
  // no lock.
  return std::binary_search(kStdlibModules.begin(), kStdlibModules.end(), name);
}

// A narrower question than the one above: "json" is a standard library module but has no entry
// here, so it gives false, while "math" gives true in both. Since the table joins several builds,
// true means that some of them compile the module in, not that the interpreter at hand does;
// "_socket" is such a case, being built in for some builds and an extension file for others.
bool may_be_builtin_module(std::string_view name) {
  // Needs the same byte order as the check on this table, since both use the default comparison of
  // string_view; changing the order of one means changing the other.
  return std::binary_search(kBuiltinModules.begin(), kBuiltinModules.end(), name);
}

}  // namespace brevant::model
