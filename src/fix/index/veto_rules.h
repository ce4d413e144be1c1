// Defaults that must stay together. Keeping one positional parameter's
// default while a later one loses its own would make `def f(a=1, b)` (a
// syntax error) or a dataclass whose generated constructor raises
// "non-default argument follows default argument". And a dataclass that keeps
// a field default makes its subclasses keep their positional field defaults,
// since their generated constructors list the base's fields first.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "fix/apply/veto_closure.h"
#include "fix/fix_records.h"
#include "records/definition_ref.h"
#include "records/fix_target.h"
#include "support/path_order.h"

namespace brevant::model {
struct DefinitionIndex;
}

namespace brevant::fix {

// Where the parameter of each of the target's removed defaults stands among
// its positional parameters (the first of that name), or npos for one that is
// not positional; in one pass over a long parameter list rather than a search
// of it per default.
std::vector<size_t> removed_default_positions(const model::FixTarget& target);

// The rules of every fixed target of the index. `subclasses`, when given, is
// direct_subclasses(index), which is built here otherwise when needed.
std::vector<VetoRule> build_veto_rules(
    const model::DefinitionIndex& index,
    const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>* subclasses = nullptr);

}  // namespace brevant::fix
