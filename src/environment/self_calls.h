// The classes of the indexed modules and the calls their methods make through their own
// first parameter (`self.m(...)`, `self.attr.m(...)`), with what the module's text tells of
// the receiving class.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "environment/attribute_uses.h"
#include "environment/module_index.h"
#include "python/ast.h"
#include "records/hook_map.h"

namespace brevant::environment {

struct SelfCall {
  std::string module;
  std::string method;
  std::optional<model::SymbolRef> receiver;
  uint64_t positional = 0;
  std::set<std::string> keywords;
  bool unpacks = false;
  uint64_t offset = 0;  // start of the method name in the module's text
  bool operator==(const SelfCall&) const = default;
};

// What a class's code does that no call shape describes.
struct ClassFacts {
  std::string unnamed_base;  // the first base no import names (`factory(Base)`), as written
  // The prefixes of the names its code computes for getattr(self, ...); "" for a name
  // computed otherwise, which may be any method's.
  std::set<std::string> dispatch_prefixes;
  bool operator==(const ClassFacts&) const = default;
};

struct ModuleClasses {
  ImportBindings bindings;
  std::map<std::string, std::vector<model::SymbolRef>> classes;  // class name -> bases
  std::map<std::string, ClassFacts> facts;                       // class name -> facts
  std::vector<std::string> star_modules;                         // of `from M import *`
  std::set<std::string> assigned;  // top-level names bound otherwise than by class or import
  // It supplies names at run time (a module `__getattr__`) or replaces itself in sys.modules.
  bool dynamic = false;
  bool stdlib = false;   // of the interpreter's standard library
  bool checked = false;  // a checked file: the fixer sees its calls
};

using ClassTable = std::map<std::string, ModuleClasses>;

// The class a base or annotation expression names, through the module's imports.
std::optional<model::SymbolRef> qualify_annotation(const python::Expr& expr, std::string_view module,
                                                   const ImportBindings& bindings);

// The classes an attribute annotation may denote (`Optional[A]`, `A | None`, `Union[A, B]` ...).
void annotation_classes(const python::Expr& annotation, std::string_view module, const ImportBindings& bindings,
                        std::set<model::SymbolRef>& out);

// The top-level classes of one module, their bases and what their code tells of them, and
// the module's own bindings: all of the scan that the class table keeps.
ModuleClasses collect_module_classes(std::string_view module, python::List<python::Stmt> statements,
                                     const ImportBindings& bindings);

// The top-level classes and self-calls of one module, and the uses its code makes of
// attribute names other than as the method of a call on its own instance.
struct ModuleSelfCalls {
  ModuleClasses classes;
  std::vector<SelfCall> calls;
  ModuleNameUses name_uses;
};
ModuleSelfCalls collect_module_self_calls(std::string_view module, python::List<python::Stmt> statements,
                                          const ImportBindings& bindings);

// Every indexed module's classes (the class table) and all self-calls, modules by name,
// computed on the worker pool.
struct SelfCallScan {
  ClassTable table;
  std::vector<SelfCall> calls;
  // Per module: the uses its code makes of attribute names other than on its own instance.
  std::map<std::string, ModuleNameUses> name_uses;
};
SelfCallScan collect_self_calls(const ModuleIndex& index);

}  // namespace brevant::environment
