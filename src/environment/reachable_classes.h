// Which classes of the installed packages a checked class can read the hooks of, so that a
// call whose filing could reach none of them is not worth a definition query.
//
// The fixer reads the hook map only under a name a checked file writes: a base as written
// (`Base`, `pkg.sub.Base`, a name of a star import, an alias the file assigns), the class
// that name leads to, and the classes of that class's order, whose entries its own entry
// merges. So whatever the type checker answers for a call is read only when it names such a
// class. Its answer is a declaration of the called name, which lies in the top-level class
// statement it is filed under and spells the name there as the name of a definition, a
// target, an import or a slot, unless the checker synthesises the member (a special method, a
// named tuple's helpers). A name that `__getattr__` supplies has no declaration: the checker
// answers nothing, as for a name nothing declares.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "environment/module_index.h"
#include "environment/self_calls.h"
#include "records/hook_map.h"

namespace brevant::environment {

struct ReachableClasses {
  std::set<model::SymbolRef> classes;
  // The names the top-level class statements of those classes may declare a member by (see
  // DeclaredNames in the source): views into the modules' trees.
  std::unordered_set<std::string_view> words;

  // Whether the type checker's answer for the call (or, when it names no indexed class, the
  // call's static receiver) may be a class of `classes`.
  bool may_be_filed_under_one(const SelfCall& call) const;
};

// The classes of the table that a name in `written` (the words of the checked files) leads
// to, through imports and star imports, from a module the checked files may import: one of
// a package they spell (`written`) or one of their own (`checked_packages`, whose installed
// copies they may import relatively), a module such a package serves under another name
// (`vendored`), or one those star-import; and every class of their orders that the table
// follows.
ReachableClasses reachable_classes(const ModuleIndex& index, const ClassTable& table,
                                   const std::unordered_set<std::string>& written,
                                   const std::set<std::string>& checked_packages, const VendoredNames& vendored);

}  // namespace brevant::environment
