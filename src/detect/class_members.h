// Class member analysis: what each class-body name is bound to (aliases,
// staticmethod/classmethod/property wrappers, qualified references), which
// assignments only re-wrap a name, which names other assignments read, which
// attributes the methods set on their receiver; and the small expression
// tests the class walk and the class-field logic apply to bases and class
// arguments. Nothing here reports anything.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "detect/detector_state.h"
#include "model/known_symbols.h"
#include "python/ast.h"
#include "settings/config.h"

namespace brevant::detect {

// What each class-body name refers to at the point the analysis reached.
using CurrentRefs = std::map<std::string, MemberRef>;

// The shared inputs and outputs of one class body's member analysis.
struct MemberContext {
  const model::KnownSymbols& known;
  const model::NameSet& module_bound;
  MemberMap& member_maps;
  OffsetMap& member_offsets;
};

// The member facts of one class statement.
ClassMemberFacts analyze_class_members(const python::ClassDef& class_def, const model::KnownSymbols& known,
                                       const model::NameSet& module_bound);

void collect_class_body_members(python::List<python::Stmt> body, MemberContext& context, CurrentRefs& current);
void analyze_loop_bodies(python::List<python::Stmt> body, python::List<python::Stmt> orelse, MemberContext& context,
                         const CurrentRefs& current);
std::optional<MemberRef> resolve_member_ref(const python::Expr& value, const model::KnownSymbols& known,
                                            const model::NameSet& module_bound, const CurrentRefs& current);
void record_member_assignment(const python::Expr& target, uint32_t offset, const python::Expr& value,
                              MemberContext& context, CurrentRefs& current);
model::NameSet names_bound_by_statement(const python::Stmt& stmt);

// NonMemberReferences: names read by the class body's assignments whose
// value is no member reference (nested def/class bodies not entered).
void collect_non_member_references(const python::Stmt& stmt, const model::KnownSymbols& known,
                                   const model::NameSet& module_bound, model::NameSet& out);
void compare_assignment_pair(const python::Expr& target, const python::Expr& value, const model::KnownSymbols& known,
                             const model::NameSet& module_bound, model::NameSet& out);

// ReceiverAttributes: attribute names assigned on `receiver` in a method body.
void collect_receiver_attributes(std::string_view receiver, model::NameSet& out, const python::Stmt& stmt);

// ---- expression tests on class bases and class arguments ----

// The plain name at the root: one subscript unwrapped, then the attribute
// chain followed to its start.
std::optional<std::string_view> root_name(const python::Expr& expr);

bool names_configured_base(const python::Expr& base, const model::KnownSymbols& known,
                           const settings::FieldBaseClasses& field_base_classes);
bool names_field_base(const python::Expr& base, const model::KnownSymbols& known,
                      const model::NameSet& defined_class_names, const settings::FieldBaseClasses& field_base_classes);
bool any_base_names_field_base(python::List<python::Expr> bases, const model::KnownSymbols& known,
                               const model::NameSet& defined_class_names, const model::NameSet& field_classes,
                               const settings::FieldBaseClasses& field_base_classes);
bool any_root_in_known_set(python::List<python::Expr> bases, const model::NameSet& names);
bool any_base_refers_to_import(const DetectorState& state, python::List<python::Expr> bases);
bool any_argument_refers_to_import(const DetectorState& state, const python::Expr& argument);
// The bases that `is_known_base` does not accept (nor, when asked,
// `names_configured_base`), in order.
std::vector<const python::Expr*> unknown_bases(const DetectorState& state, python::List<python::Expr> bases,
                                               bool also_configured);
std::vector<std::string> names_with_prefix(const model::NameSet& names, const std::vector<std::string>& prefixes);
std::vector<std::string> extract_names_with_prefix(model::NameSet& names, const std::vector<std::string>& prefixes);

}  // namespace brevant::detect
