// Module-wide tables computed before the detector's walk.
#include "detect/module_tables.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "detect/function_defaults.h"
#include "support/canonical.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::List;
using python::Stmt;

// Calls `on_body` for every nested statement list of a compound statement
// other than a definition, in the order the tables are specified to scan:
// loops body then else; if body then else (an elif is a nested If there);
// with body; match case bodies; try body, handlers, else, finally.
template <class F>
void for_each_compound_body(const Stmt& stmt, F&& on_body) {
  // Hands on statement lists only, not tests, loop targets or other expressions. A statement that
  // matches no branch makes no call, which is what ends the recursion of the callers.
  if (const auto* s = python::dyn_cast<python::For>(&stmt)) {
    on_body(s->body);
    on_body(s->orelse);
  } else if (const auto* s = python::dyn_cast<python::While>(&stmt)) {
    on_body(s->body);
    on_body(s->orelse);
  } else if (const auto* s = python::dyn_cast<python::If>(&stmt)) {
    on_body(s->body);
    on_body(s->orelse);
  } else if (const auto* s = python::dyn_cast<python::With>(&stmt)) {
    on_body(s->body);
  } else if (const auto* s = python::dyn_cast<python::Match>(&stmt)) {
    for (const python::MatchCase* c : s->cases) on_body(c->body);
  } else if (const auto* s = python::dyn_cast<python::Try>(&stmt)) {
    on_body(s->body);
    for (const python::ExceptHandler* h : s->handlers) on_body(h->body);
    on_body(s->orelse);
    on_body(s->finalbody);
  }
}

// One `scope` vector serves the whole recursion: each push is popped after the nested walk, so the
// caller gets it back unchanged. `in_function` turns true below a def and stays true for classes
// nested deeper.
void collect_records(List<Stmt> body, std::vector<std::string>& scope, bool in_function,
                     std::vector<ClassRecord>& out) {
  for (const Stmt* stmt : body) {
    if (const auto* def = python::dyn_cast<python::FunctionDef>(stmt)) {
      scope.emplace_back(def->name.text);
      collect_records(def->body, scope, true, out);
      scope.pop_back();
    } else if (const auto* cls = python::dyn_cast<python::ClassDef>(stmt)) {
      // The record is added before the class body is walked, so an outer class gets a lower index
      // than the classes inside it. `scope` is copied before the class's own name is pushed: for B
      // inside A the record holds scope [A] and the name "A.B".
      out.push_back(ClassRecord{.qualified_name = support::qualified_name(scope, cls->name.text),
                                .scope = scope,
                                .class_def = cls,
                                .in_function = in_function});
      scope.emplace_back(cls->name.text);
      collect_records(cls->body, scope, in_function, out);
      scope.pop_back();
    } else {
      // Loops, `if`, `with` and the like open no scope in Python, so their bodies are walked under
      // the same names.
      for_each_compound_body(*stmt, [&](List<Stmt> b) { collect_records(b, scope, in_function, out); });
    }
  }
}

bool any_in(const std::vector<size_t>& indices, const std::set<size_t>& set) {
  for (size_t i : indices) {
    if (set.contains(i)) return true;
  }
  return false;
}

// Counts a def standing directly in the class body; inherited methods are left to the fixpoint in
// getattribute_metaclass_classes.
bool defines_getattribute(const python::ClassDef& cls) {
  for (const Stmt* stmt : cls.body) {
    const auto* def = python::dyn_cast<python::FunctionDef>(stmt);
    if (def != nullptr && def->name.text == "__getattribute__") return true;
  }
  return false;
}

// Collects into one set for the whole file, whatever scope the import stands in: `from m import
// property as prop` adds "prop". The module imported from is not compared.
void walk_property_aliases(List<Stmt> body, model::NameSet& out) {
  for (const Stmt* stmt : body) {
    if (const auto* from = python::dyn_cast<python::ImportFrom>(stmt)) {
      for (const python::Alias* alias : from->names) {
        if (alias->name.text == "property") out.emplace(alias->asname ? alias->asname->text : alias->name.text);
      }
    } else if (const auto* def = python::dyn_cast<python::FunctionDef>(stmt)) {
      walk_property_aliases(def->body, out);
    } else if (const auto* cls = python::dyn_cast<python::ClassDef>(stmt)) {
      walk_property_aliases(cls->body, out);
    } else {
      for_each_compound_body(*stmt, [&](List<Stmt> b) { walk_property_aliases(b, out); });
    }
  }
}

// Matches `property(C.m)` and `x.property(C.m)`, adding the pair ("C", "m"). `value` must not be
// null.
void examine_property_value(const python::Expr* value, const model::NameSet& property_names,
                            std::set<std::pair<std::string, std::string>>& out) {
  const auto* call = python::dyn_cast<python::Call>(value);
  if (call == nullptr) return;
  bool wraps = false;
  if (const auto* name = python::dyn_cast<python::Name>(call->func)) {
    wraps = property_names.contains(std::string(name->id));
  } else if (const auto* attr = python::dyn_cast<python::Attribute>(call->func)) {
    wraps = attr->attr.text == "property";
  }
  // Exactly one positional argument is required, so a call that also passes a setter by position
  // is not recorded.
  if (!wraps || call->args.size() != 1) return;
  const auto* arg = python::dyn_cast<python::Attribute>(call->args[0]);
  if (arg == nullptr) return;
  // The owner must be a plain name: `property(a.C.m)` adds nothing.
  const auto* owner = python::dyn_cast<python::Name>(arg->value);
  if (owner == nullptr) return;
  out.emplace(std::string(owner->id), std::string(arg->attr.text));
}

}  // namespace

std::vector<ClassRecord> collect_class_records(List<Stmt> body) {
  std::vector<ClassRecord> out;
  std::vector<std::string> scope;
  collect_records(body, scope, false, out);
  return out;
}

std::vector<std::string> class_base_names(const python::ClassDef& class_def) {
  std::vector<std::string> names;
  for (const python::Expr* base : class_def.bases) {
    // Peels nested subscripts too, down to the expression that is subscripted.
    const python::Expr* e = base;
    while (const auto* sub = python::dyn_cast<python::Subscript>(e)) e = sub->value;
    // A base without a dotted name is skipped, so positions in the result need not match those in
    // `class_def.bases`.
    if (auto name = python::dotted_name(*e)) names.push_back(std::move(*name));
  }
  return names;
}

// Works on record indices and repeats passes over the classes until one adds nothing. With `class
// M(type)` defining `__getattribute__`, `class A(metaclass=M)` and `class B(A)`, M enters the
// metaclass sets, A is governed through its keyword and B through its base, so the result is A and
// B.
model::NameSet getattribute_metaclass_classes(List<Stmt> body) {
  const std::vector<ClassRecord> records = collect_class_records(body);
  std::vector<std::vector<std::string>> bases;
  bases.reserve(records.size());
  for (const ClassRecord& r : records) bases.push_back(class_base_names(*r.class_def));

  // The first getattribute metaclass is a class that defines the method and has the base `type`: without
  // one, every set below stays empty.
  const auto based_on_type = [](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), "type") != names.end();
  };
  const auto defines_it = [](const ClassRecord& r) { return defines_getattribute(*r.class_def); };
  // Both conditions are necessary, though different classes may meet them, so passing this test
  // only means that the fixpoint has to run.
  if (std::none_of(records.begin(), records.end(), defines_it) ||
      std::none_of(bases.begin(), bases.end(), based_on_type)) {
    return {};
  }

  // The records before `limit` that a name in `r` denotes: the innermost enclosing scope first, then the
  // name alone. Looked up by qualified name.
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  // Indices are appended in ascending order, which lets the lookup below stop at the first one
  // that reaches `limit`. The keys are views into `records`, which must stay unchanged while the
  // map is in use.
  for (size_t i = 0; i < records.size(); ++i) by_name[records[i].qualified_name].push_back(i);
  // Shared result buffer: `resolve` returns a reference to it and the next call overwrites it, so
  // a result has to be used up before resolving another name.
  std::vector<size_t> found;
  const auto resolve = [&](const ClassRecord& r, size_t limit, std::string_view name) -> const std::vector<size_t>& {
    const auto find_below_limit = [&](std::string_view candidate) {
      found.clear();
      if (auto it = by_name.find(candidate); it != by_name.end()) {
        for (size_t i : it->second) {
          if (i >= limit) break;
          found.push_back(i);
        }
      }
      return !found.empty();
    };
    // For scope [A, f] and name X this tries "A.f.X", then "A.X", and the first prefix with a
    // match wins. Stopping at 1 keeps the unsigned counter from wrapping.
    for (size_t k = r.scope.size(); k >= 1; --k) {
      if (find_below_limit(support::qualified_name(std::span(r.scope.data(), k), name))) return found;
    }
    find_below_limit(name);
    return found;
  };

  // Metaclasses, those among them that define or inherit `__getattribute__`, and the classes
  // governed by one of the latter. The sets only grow and hold at most one entry per record, so
  // the loop ends.
  std::set<size_t> metaclasses, getattribute_metaclasses, governed;
  for (bool changed = true; changed;) {
    changed = false;
    auto insert = [&](std::set<size_t>& set, size_t i) { changed |= set.insert(i).second; };
    for (size_t i = 0; i < records.size(); ++i) {
      const ClassRecord& r = records[i];
      // A class outside functions can only name classes whose statements ran earlier. A function
      // body runs later, so a class in it may refer to one further down the file; its membership
      // may be settled after this record was visited, which is why one pass is not enough.
      const size_t limit = r.in_function ? records.size() : i;
      // Nothing resolves into an empty set: most modules define no metaclass.
      auto resolves_into = [&](std::string_view name, const std::set<size_t>& set) {
        return !set.empty() && any_in(resolve(r, limit, name), set);
      };
      bool is_meta = false;
      for (const std::string& b : bases[i]) {
        if (b == "type" || resolves_into(b, metaclasses)) {
          is_meta = true;
          break;
        }
      }
      if (is_meta) insert(metaclasses, i);

      if (defines_getattribute(*r.class_def)) {
        if (is_meta) insert(getattribute_metaclasses, i);
      } else if (is_meta) {
        // A metaclass without its own definition inherits the method from a base already in the
        // set.
        for (const std::string& b : bases[i]) {
          if (resolves_into(b, getattribute_metaclasses)) {
            insert(getattribute_metaclasses, i);
            break;
          }
        }
      }

      bool keyword_hit = false;
      for (const python::Keyword* kw : r.class_def->keywords) {
        // A `**kwargs` entry has no argument name and is passed over.
        if (!kw->arg || kw->arg->text != "metaclass") continue;
        auto name = python::dotted_name(*kw->value);
        if (name && resolves_into(*name, getattribute_metaclasses)) {
          insert(governed, i);
          keyword_hit = true;
          break;
        }
      }
      // A metaclass carries over to subclasses, so one governed base is enough when the class's
      // own keyword did not already settle it.
      if (!keyword_hit) {
        for (const std::string& b : bases[i]) {
          if (resolves_into(b, governed)) {
            insert(governed, i);
            break;
          }
        }
      }
    }
  }
  model::NameSet names;
  // Records that share a qualified name, such as a class defined in both branches of an `if`,
  // merge into one entry.
  for (size_t i : governed) names.insert(records[i].qualified_name);
  return names;
}

model::NameSet collect_property_aliases(List<Stmt> body) {
  model::NameSet out{"property"};
  walk_property_aliases(body, out);
  return out;
}

// Nested functions and classes match neither assignment nor compound body here, so their contents
// are not attributed to this class; collect_property_methods visits nested classes itself.
void scan_property_wrappers(List<Stmt> class_body, const model::NameSet& property_names,
                            std::set<std::pair<std::string, std::string>>& out) {
  for (const Stmt* stmt : class_body) {
    if (const auto* assign = python::dyn_cast<python::Assign>(stmt)) {
      examine_property_value(assign->value, property_names, out);
    } else if (const auto* ann = python::dyn_cast<python::AnnAssign>(stmt)) {
      // A bare annotation such as `x: int` has no value.
      if (ann->value != nullptr) examine_property_value(ann->value, property_names, out);
    } else {
      for_each_compound_body(*stmt, [&](List<Stmt> b) { scan_property_wrappers(b, property_names, out); });
    }
  }
}

std::set<std::pair<std::string, std::string>> collect_property_methods(List<Stmt> body,
                                                                       const model::NameSet& property_names) {
  std::set<std::pair<std::string, std::string>> out;
  // A lambda cannot call itself by name, so it receives itself as `self`.
  auto walk = [&](auto& self, List<Stmt> stmts) -> void {
    for (const Stmt* stmt : stmts) {
      if (const auto* def = python::dyn_cast<python::FunctionDef>(stmt)) {
        self(self, def->body);
      } else if (const auto* cls = python::dyn_cast<python::ClassDef>(stmt)) {
        // Two walks of the same body: the first reads this class's own assignments, the second
        // looks for classes nested in it. Assignments outside a class body are not examined.
        scan_property_wrappers(cls->body, property_names, out);
        self(self, cls->body);
      } else {
        for_each_compound_body(*stmt, [&](List<Stmt> b) { self(self, b); });
      }
    }
  };
  walk(walk, body);
  return out;
}

bool module_is_private(const std::filesystem::path& path, const std::filesystem::path& project_root,
                       const environment::ReexportInfo& reexports) {
  std::error_code ec;
  std::filesystem::path canonical = support::canonical(path, ec);
  // When the path cannot be resolved, it is judged as it was given.
  if (ec) canonical = path;

  // Component-wise prefix test: "/a/bc" does not lie below "/a/b".
  std::vector<std::filesystem::path> components(canonical.begin(), canonical.end());
  std::filesystem::path canonical_root = support::canonical(project_root, ec);
  if (ec) canonical_root = project_root;
  std::vector<std::filesystem::path> root(canonical_root.begin(), canonical_root.end());
  while (!root.empty() && root.back().empty()) root.pop_back();  // a trailing separator
  // Directories above the project root do not count: with root /_work/app, the file
  // /_work/app/m.py is not private because of "_work". If the path does not lie below the root,
  // `first` stays 0 and each component is checked.
  size_t first = 0;
  if (!root.empty() && root.size() <= components.size() && std::equal(root.begin(), root.end(), components.begin())) {
    first = root.size();
  }
  for (size_t i = first; i < components.size(); ++i) {
    std::string stem = components[i].string();
    if (stem.ends_with(".py")) {
      stem.resize(stem.size() - 3);
    } else if (stem.ends_with(".pyi")) {
      stem.resize(stem.size() - 4);
    }
    if (!is_private_name(stem)) continue;
    // A star or module re-export exempts whichever private component is met, while a listed name
    // exempts only the component of that name. One private component without an exemption makes
    // the module private.
    if (reexports.star || reexports.module || reexports.names.contains(stem)) continue;
    return true;
  }
  return false;
}

}  // namespace brevant::detect
