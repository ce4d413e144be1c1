// What the imported and simply assigned names of one scope refer to among the
// checked files: a whole module, a top-level name of one, or a parameter that
// hides both. Built statement by statement; branches of `if` and `try` keep
// only the bindings on which every path agrees.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/import_cache.h"
#include "python/ast.h"
#include "support/name_order.h"
#include "support/path_order.h"

namespace brevant::model {

struct Binding {
  // The name denotes a checked module as a whole.
  struct Module {
    std::filesystem::path path;
    bool operator==(const Module& other) const {
      return path.native() == other.path.native() || support::compare_paths(path, other.path) == 0;
    }
  };
  // The name denotes the top-level name `name` of a checked module (also when
  // that module turns out not to bind it).
  struct Member {
    std::filesystem::path path;
    std::string name;
    bool operator==(const Member& other) const {
      return name == other.name &&
             (path.native() == other.path.native() || support::compare_paths(path, other.path) == 0);
    }
  };
  // Tied to nothing, and hides outer bindings: a parameter of the function
  // whose scope this is, or a name imported through a checked file that
  // Python may not load for that import (ModuleResolution).
  struct Local {
    bool operator==(const Local&) const = default;
  };

  std::variant<Module, Member, Local> kind;

  static Binding module(std::filesystem::path path) { return Binding{Module{std::move(path)}}; }
  static Binding member(std::filesystem::path path, std::string name) {
    return Binding{Member{std::move(path), std::move(name)}};
  }
  static Binding local() { return Binding{Local{}}; }

  const Module* as_module() const { return std::get_if<Module>(&kind); }
  const Member* as_member() const { return std::get_if<Member>(&kind); }
  bool is_local() const { return std::holds_alternative<Local>(kind); }

  // Same kind and equal fields: paths component by component, names exactly.
  bool operator==(const Binding&) const = default;
};

// One scope's bindings by name, ordered by the key's bytes. Keys are plain
// names, and for `import a.b.c` without an as-name the dotted text "a.b.c".
using Bindings = std::map<std::string, Binding, support::NameLess>;

// Applies the imports and simple assignments of `statements` (a module body,
// a function or class body, or a single import statement) to `bindings`,
// resolving imports among `checked_files` as seen from `importing_file`.
// Nested function and class bodies are not entered. Never fails. The cache,
// when given, answers repeated questions about the checked files.
void collect_bindings(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                      const support::PathSet& checked_files, Bindings& bindings, ImportCache* cache = nullptr);
void collect_bindings(const python::Stmt& statement, const std::filesystem::path& importing_file,
                      const support::PathSet& checked_files, Bindings& bindings, ImportCache* cache = nullptr);

// The keys that `collect_bindings` over the statements may change: what
// their assignments and imports bind, in nested blocks too (nested function
// and class bodies are not entered). Lets a caller skip or undo a walk.
void collect_binding_keys(python::List<python::Stmt> statements, NameSet& out);

// One binding a statement makes of a key, at the statement's start offset:
// none for a def, class, `del` or any binding that ties the key to no checked
// module or member.
struct BindingEvent {
  uint32_t offset = 0;
  std::optional<Binding> binding;
  // Made by a def or class body that declares the name `global`: it holds
  // from whenever that body runs.
  bool in_nested_scope = false;
};
using BindingHistory = std::map<std::string, std::vector<BindingEvent>, support::NameLess>;

// Every binding the statements make, in the blocks of compound statements too,
// by key in source order. Nested function and class bodies are entered only
// for the names they declare `global`, whose bindings come after the def's or
// class's own.
void collect_binding_history(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                             const support::PathSet& checked_files, BindingHistory& out, ImportCache* cache = nullptr);
// Whether the events bind their key more than once, not always to one and the
// same module or member.
bool binds_different_things(std::span<const BindingEvent> events);

// Resolves into the cache every import statement of a module, in nested
// function and class bodies too, as later bindings walks of the module will
// ask for them: lets the workers of a fix run answer ahead what the
// single-threaded index would otherwise resolve itself.
void warm_import_cache(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                       const support::PathSet& checked_files, ImportCache& cache);

// The bindings of a nested scope: a copy of `enclosing`, every parameter (when
// given) bound to Local, then `collect_bindings` over the body.
Bindings function_bindings(python::List<python::Stmt> body, const python::Arguments* parameters,
                           const std::filesystem::path& importing_file, const support::PathSet& checked_files,
                           const Bindings& enclosing, ImportCache* cache = nullptr);

// One `=` statement (all targets) or annotated assignment with a value: a
// plain-name target takes the value's binding (a name's, or Member of a
// module bound to the value's dotted object), or loses its entry; the names
// inside other targets lose their entries. Anything else changes nothing.
void bind_assignment(const python::Stmt& statement, Bindings& bindings);

// Replaces `bindings` by the entries on which every branch agrees (a copy of
// the first branch minus what a later branch lacks or holds differently), or
// by `fall_through` when there is no branch.
void merge_branch_bindings(Bindings& bindings, std::vector<Bindings> branches, Bindings fall_through);

// Removes from `merged` and returns every entry that some branch after the
// first lacks or binds differently.
Bindings extract_disagreeing_bindings(Bindings& merged, std::span<const Bindings> branches);

// Whether the module file, read and parsed, binds `name` at top level (the
// finished name sets of its top-level statements). False without a file and
// for a file that cannot be read or parsed.
bool module_binds_name(const std::optional<std::filesystem::path>& module_file, std::string_view name,
                       ImportCache* cache = nullptr);

// Whether the module file defines `name` directly at top level: a def or
// class of that name, a plain-name target of `=` or of an annotated
// assignment with a value, or an alias of a from-import that names a module.
// False for a file that cannot be read or parsed.
bool module_defines_name_directly(const std::filesystem::path& module_file, std::string_view name,
                                  ImportCache* cache = nullptr);

}  // namespace brevant::model
