// Classes that inherit from outside the checked files what the fixer must
// respect: their way of making instances, from a built-in type or a
// standard-library class with its own `__new__`, which takes the call's
// arguments as they are, so an argument added for the `__init__` reaches a
// `__new__` that rejects it; and the hook methods that a standard-library
// base calls on its instances, with no call in the checked files.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/definition_index.h"
#include "python/ast.h"

namespace brevant::fix {

struct LibraryHookClass {
  std::string qualname;                   // as the index records it
  std::vector<std::string_view> methods;  // of the built-in hook table, which outlives every run
};

struct LibraryBases {
  // The qualified names, as the index records them, of the classes of a
  // module with a base that names such a class: a built-in name that the
  // module does not rebind, or a name imported from the standard library
  // (followed through `import m as n` and `from m import C as D`, in any
  // body of the module).
  std::vector<std::string> foreign_new_classes;
  // The classes of a module with a base that names a class of the built-in
  // hook table, followed as above and through module names assigned such a
  // class (`Handler = logging.Handler`), with the hook methods those bases call.
  std::vector<LibraryHookClass> hook_classes;
};

// Both for a module whose analysed classes (model::analysed_classes) are given.
LibraryBases library_bases(python::List<python::Stmt> statements, std::span<const model::AnalysedClass> classes);

}  // namespace brevant::fix
