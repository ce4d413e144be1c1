// The one record the detector's walk carries through a file: the file's
// inputs, the module-wide tables computed before the walk, the walk's own
// scope and class state, and the outputs it fills.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detect/noqa.h"
#include "detect/shared_table.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "python/ast.h"
#include "python/token.h"
#include "records/fix_target.h"
#include "records/hook_map.h"
#include "records/reexports_info.h"
#include "report/diagnostic.h"
#include "settings/config.h"
#include "support/name_order.h"
#include "support/source_text.h"
#include "support/utf8.h"

namespace brevant::detect {

// What wraps a function where a class attribute is bound to it.
enum class MemberWrapper : uint8_t { None = 0, StaticMethod = 1, ClassMethod = 2, Property = 3 };

// What a class-body name refers to, as far as the class body shows it.
struct MemberRef {
  std::string name;
  MemberWrapper wrapper = MemberWrapper::None;
  std::optional<std::string> qualifier;  // `X` for `X.a`
  bool operator==(const MemberRef&) const = default;
};

// referenced name -> every binding of a class attribute to it, first recording first
using MemberMap = std::map<std::string, std::vector<MemberRef>, support::NameLess>;
// name -> start offsets of statements, in body order
using OffsetMap = model::AssignmentOffsetMap;
// class name -> the hook methods it inherits. The lists are shared and never changed in place.
using ClassHookMaps = std::map<std::string, std::shared_ptr<const model::MethodHooks>, support::NameLess>;
// The tables saved and restored around every function and class: a saved copy shares the table.
using SharedNameSet = SharedTable<model::NameSet>;
using SharedClassHookMaps = SharedTable<ClassHookMaps>;

// The kind of the innermost class body being walked.
enum class ClassKind : uint8_t { Dataclass = 0, FieldBase = 1, Other = 2 };

// The generated-constructor record of a field class.
struct ClassFieldsRecord {
  std::vector<std::string> init_fields;
  std::vector<model::RemovedDefault> removed_defaults;
  bool complete = false;
  bool kept_default = false;
  bool operator==(const ClassFieldsRecord&) const = default;
};

// What the walk keeps about one open class while fixing is wanted.
struct ClassFrame {
  std::string name;
  std::string qualname;
  std::vector<std::string> init_fields;
  std::vector<model::RemovedDefault> removed_defaults;
  bool fields_incomplete = false;
  bool generates_init = false;
  bool kw_only = false;
  ClassKind kind = ClassKind::Other;
};

// Values of `class_body_kind`.
inline constexpr uint8_t kNotInClassBody = 0;
inline constexpr uint8_t kClassBody = 1;
inline constexpr uint8_t kMetaclassBody = 2;

// Values of `scope_kind()`.
inline constexpr uint8_t kFunctionScope = 0;
inline constexpr uint8_t kClassScope = 1;

// The facts of one class body that the function detector consults.
struct ClassMemberFacts {
  model::NameSet self_attributes;
  model::NameSet deleted_names;
  OffsetMap assignment_offsets;
  model::NameSet value_names;
  MemberMap member_maps;
  OffsetMap member_offsets;
};

// What the walk keeps about one open class body.
// A module-level statement that may apply `dataclass` other than as a
// decorator written in place: `frozen = dataclass(frozen=True)` binds a
// decorator variable, `Item = dataclass(Item)` applies it to a class. Whether
// the expression names `dataclass` is decided where the class is read.
struct DataclassForm {
  const python::Expr* value = nullptr;  // the variable's value, or the callee applied to the class
  uint32_t offset = 0;                  // where the statement starts
};
struct DataclassForms {
  std::map<std::string, DataclassForm, support::NameLess> variables;                  // by variable name
  std::map<std::string, std::vector<DataclassForm>, support::NameLess> applications;  // by class name
};

struct ClassScope {
  // The tables a class body and its methods start from: a class body does
  // not see what an enclosing class body added.
  SharedNameSet own_instance_scope;
  SharedClassHookMaps class_hook_scope;
  ClassMemberFacts members;
  bool fields_fixable = false;
  bool iterator_protocol = false;
  // A base may be a dataclass, whose generated __init__ then calls the
  // class's __post_init__.
  bool dataclass_bases = false;
  // A decorator that is not known may apply `dataclass` itself
  // (`def model(cls): return dataclass(cls)`), so __post_init__ may be called
  // by a generated __init__ too.
  bool unknown_decorator = false;
  bool custom_getattribute = false;
  // An exception class whose `__init__` parameters do not all reach `args`:
  // copying or pickling an instance calls the class with `args` alone.
  bool init_rebuilt_without_parameters = false;
  std::optional<ClassFrame> class_frame;  // only while fixing is wanted
};

// One open function or class scope.
struct ScopeFrame {
  model::NameSet scope_bindings;
  std::optional<ClassScope> class_scope;  // set for a class scope only

  uint8_t scope_kind() const { return class_scope ? kClassScope : kFunctionScope; }
};

struct DetectorState {
  DetectorState(const std::filesystem::path& path, std::string_view source, std::span<const python::Token> tokens,
                const environment::ReexportInfo& reexports, const settings::FieldBaseClasses& field_base_classes,
                const model::HookMap& hook_map, settings::Enforcement enforcement, bool fixing)
      : path(path),
        source(source),
        tokens(tokens),
        reexports(reexports),
        field_base_classes(field_base_classes),
        hook_map(hook_map),
        enforcement(enforcement),
        fixing(fixing),
        stub_file(path.extension() == ".pyi") {}

  // --- Inputs, fixed for the file ---
  const std::filesystem::path& path;  // as collected
  std::string_view source;
  std::span<const python::Token> tokens;  // comments included
  // The source's line table, built when the first diagnostic needs it: most files report none.
  const support::LineStarts& line_starts() {
    if (!line_table) line_table = support::line_starts(source);
    return *line_table;
  }
  std::optional<support::LineStarts> line_table;
  // support::line_column of an offset. Reports come mostly in text order, often many on one
  // line, so a position on the line of the last one asked for and not before it is counted on
  // from there: a long line then costs its length once, not once per report.
  support::LineColumn position(uint32_t offset) {
    const support::LineStarts& starts = line_starts();
    const uint64_t at = std::min<uint64_t>(offset, source.size());
    if (last_position.line != 0 && at >= last_position.offset &&
        (last_position.line == starts.size() || at < starts[last_position.line])) {
      last_position.column += support::count_chars(source.substr(last_position.offset, at - last_position.offset));
      last_position.offset = at;
      return {last_position.line, last_position.column};
    }
    const support::LineColumn found = support::line_column(starts, source, offset);
    last_position = {found.line, at, found.column};
    return found;
  }
  struct {
    uint64_t line = 0;  // 0 until a position is asked for
    uint64_t offset = 0;
    uint64_t column = 0;
  } last_position;
  const environment::ReexportInfo& reexports;
  const settings::FieldBaseClasses& field_base_classes;
  const model::HookMap& hook_map;
  // For the hook lookups of class bases: the modules of the file's top-level star imports,
  // in order, and its module-level names bound to a dotted name (`Base = pkg.Base`).
  std::vector<std::string> star_import_modules;
  std::map<std::string, const python::Expr*, support::NameLess> dotted_aliases;
  settings::Enforcement enforcement;
  bool fixing;
  bool stub_file;                         // a .pyi file
  std::vector<NoqaDirective> directives;  // text order (report_default relies on it); it sets `used`

  // --- Module-wide tables, computed before the walk ---
  model::NameSet module_bound_names;
  model::NameSet redefined_functions;                              // swapped per function and class scope
  std::set<std::pair<std::string, std::string>> property_methods;  // (class name, method name)
  model::NameSet getattribute_metaclass_classes;
  // The module's other ways of applying `dataclass` (collect_dataclass_forms).
  DataclassForms dataclass_forms;
  bool private_scope = false;            // saved, set and restored per function and class
  std::vector<uint32_t> global_offsets;  // of every `global` keyword, ascending: a body without one forgets nothing
  bool has_walrus = true;                // false: no `:=` anywhere in the file, so no header binds a name

  // --- Walk state ---
  std::optional<uint32_t> current_def_line;  // start of the line of the current definition's name
  model::KnownSymbols known_symbols;
  model::MethodHooks class_hooks;  // of the innermost class
  SharedNameSet defined_class_names;
  SharedNameSet own_instance_classes;
  SharedNameSet metaclass_classes;
  SharedClassHookMaps class_hook_maps;
  model::NameSet field_classes;
  model::NameSet exception_classes;  // classes of the file seen to derive from an exception
  std::map<std::string, std::optional<ClassFieldsRecord>, support::NameLess> class_aliases;  // no record: ambiguous
  model::NameSet instance_aliases;
  // Qualified names assigned an imported name (`Parent = Base`): a base whose
  // fields the file cannot see, as the import itself is.
  model::NameSet import_aliases;
  std::map<std::string, model::Truthiness, support::NameLess> module_constants;
  model::NameSet global_rebinds;
  uint64_t lambda_level = 0;
  uint64_t conditional_depth = 0;
  bool kept_default_seen = false;
  ClassKind class_kind = ClassKind::Other;
  uint8_t class_body_kind = kNotInClassBody;

  // --- Outputs ---
  std::vector<report::Diagnostic> diagnostics;
  std::vector<model::FixTarget> fix_targets;
  std::vector<model::GeneratedInitClass> generated_init_classes;
  std::vector<model::SkippedCall> skipped_calls;

  // At module level: not in a class body and no enclosing scope.
  bool at_module_level() const { return class_body_kind == kNotInClassBody && scope_path_.empty(); }

  // The names of the open scopes, outermost first. Qualified names are
  // built from spans of it, so it stays a list of its own beside the frames.
  const std::vector<std::string>& scope_path() const { return scope_path_; }
  // The open scopes, outermost first; only a ScopeGuard opens or closes one.
  std::span<const ScopeFrame> scopes() const { return scopes_; }
  // The innermost open scope, or null at module level.
  ScopeFrame* innermost_scope() { return scopes_.empty() ? nullptr : &scopes_.back(); }
  // The class whose body is the innermost open scope, or null.
  const ClassScope* class_body_scope() const {
    return scopes_.empty() || !scopes_.back().class_scope ? nullptr : &*scopes_.back().class_scope;
  }
  // The innermost open class, even with functions open inside it, or null.
  ClassScope* innermost_class() {
    for (size_t i = scopes_.size(); i-- > 0;) {
      if (scopes_[i].class_scope) return &*scopes_[i].class_scope;
    }
    return nullptr;
  }
  const ClassScope* innermost_class() const { return const_cast<DetectorState*>(this)->innermost_class(); }
  // The name of the innermost open class scope, or null.
  const std::string* innermost_class_name() const {
    for (size_t i = scopes_.size(); i-- > 0;) {
      if (scopes_[i].class_scope) return &scope_path_[i];
    }
    return nullptr;
  }

 private:
  friend class ScopeGuard;
  std::vector<std::string> scope_path_;  // parallel to scopes_, changed only with it
  std::vector<ScopeFrame> scopes_;
};

// What a def or class statement saves of the walk's state as its scope opens,
// to put back as the scope closes.
struct SavedScopeState {
  explicit SavedScopeState(DetectorState& state)
      : private_scope(state.private_scope),
        kept_default_seen(state.kept_default_seen),
        class_kind(state.class_kind),
        class_body_kind(state.class_body_kind),
        known_mark(model::mark_known_symbols(state.known_symbols)),
        defined_class_names(state.defined_class_names),
        own_instance_classes(state.own_instance_classes),
        metaclass_classes(state.metaclass_classes),
        class_hook_maps(state.class_hook_maps) {}

  // Puts back the four flags; the tables go back one by one, each at its step.
  void restore_flags(DetectorState& state) const {
    state.private_scope = private_scope;
    state.kept_default_seen = kept_default_seen;
    state.class_kind = class_kind;
    state.class_body_kind = class_body_kind;
  }

  bool private_scope;
  bool kept_default_seen;
  ClassKind class_kind;
  uint8_t class_body_kind;
  // The table's changes inside the scope are taken back when it closes.
  size_t known_mark;
  // Copies share the tables until the body changes one; each is moved back when the scope closes.
  SharedNameSet defined_class_names;
  SharedNameSet own_instance_classes;
  SharedNameSet metaclass_classes;
  SharedClassHookMaps class_hook_maps;
};

// Opens a scope on construction and closes it on destruction, or earlier by
// close(), so every scope opened is closed once.
class ScopeGuard {
 public:
  ScopeGuard(DetectorState& state, std::string name, ScopeFrame frame) : state_(state) {
    state_.scope_path_.push_back(std::move(name));
    state_.scopes_.push_back(std::move(frame));
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (open_) close();
  }

  // Closes the scope now and hands back its frame.
  ScopeFrame close() {
    open_ = false;
    state_.scope_path_.pop_back();
    ScopeFrame frame = std::move(state_.scopes_.back());
    state_.scopes_.pop_back();
    return frame;
  }

 private:
  DetectorState& state_;
  bool open_ = true;
};

}  // namespace brevant::detect
