// Class fields: the kind of each class (dataclass, field-base class, other),
// which annotated assignments of its body are fields, the report of each
// field default and whether it may be removed, and, when fixing, the
// generated-constructor records the fixer needs (class frames, constructor
// fix targets, generated-init classes, per-class records in class_aliases).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "detect/detector_state.h"
#include "model/known_symbols.h"
#include "python/ast.h"

namespace brevant::detect {

ClassKind class_kind_of(const DetectorState& state, const python::ClassDef& class_def);
// Whether a decorator of the class is no dataclass application that the
// class-kind test reads.
bool has_unknown_decorator(const DetectorState& state, const python::ClassDef& class_def);
// The decorator variables and the applications of `dataclass` by a call
// among the top-level statements of a module.
DataclassForms collect_dataclass_forms(python::List<python::Stmt> body);

// A `dataclass(kw_only=<always true>)` decorator.
bool dataclass_kw_only(const DetectorState& state, const python::ClassDef& class_def);

// One annotated assignment with a plain-name target in the body of a class
// whose kind is not Other; runs before the statement's expressions are walked.
void detect_field(DetectorState& state, const python::AnnAssign& ann_assign);

// Only when fixing is wanted. `qualname` is the frame's qualified name,
// `dotted_name` the class's `qualified_name` from the scope path outside it.
// The class's scope holds the opened frame until the class statement ends.
ClassFrame open_class_frame(DetectorState& state, const python::ClassDef& class_def, std::string_view name,
                            std::string qualname, std::string_view dotted_name);
void close_class_frame(DetectorState& state, ClassFrame frame, const std::string& dotted_name);

// The class's own file shows its constructor to be generated from its fields.
bool generates_init(const python::ClassDef& class_def, const model::NameMap<std::optional<std::string>>& import_renames,
                    const model::NameSet& own_instance_classes);

// Whether the class's field defaults may be fixed at all (the class scope's
// `fields_fixable`).
bool class_fields_fixable(const DetectorState& state, const python::ClassDef& class_def);

bool has_own_instance_base(python::List<python::Expr> bases, const model::NameSet& names);
bool is_known_base(const python::Expr& base, const model::KnownSymbols& known,
                   const model::NameSet& defined_class_names, const model::NameSet& module_bound);
bool is_metaclass_class(python::List<python::Expr> bases, const model::NameSet& metaclass_classes,
                        const model::KnownSymbols& known);

bool is_class_var(const python::Expr& annotation, const model::KnownSymbols& known);
bool is_kw_only_sentinel(const python::Expr& annotation, const model::KnownSymbols& known);
// An `InitVar` annotation of dataclasses (also inside a string or a subscript).
bool is_init_var(const python::Expr& annotation, const model::KnownSymbols& known);
bool is_dataclasses_missing(const python::Expr& expr, const model::KnownSymbols& known);

// The class body assigns the name again with a plain `=` after `start`.
bool assigned_after(std::string_view name, uint32_t start, const OffsetMap& offsets);

std::vector<std::string> dedup_names(const std::vector<std::string>& names);
std::vector<model::RemovedDefault> dedup_removed_defaults(const std::vector<model::RemovedDefault>& defaults);

}  // namespace brevant::detect
