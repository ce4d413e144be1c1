// The class statement walk: the order in which a class statement's hook
// methods, per-class facts, frame and scope are set up around the walk of its
// body, and what of it survives the class in the file-wide class sets.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detect/detector_state.h"
#include "python/ast.h"

namespace brevant::detect {

// Called by detect_stmt for every class statement. Never fails.
void walk_class(DetectorState& state, const python::ClassDef& class_def);

// The name, then the qualified name of each suffix of the scope path and the
// name, longest suffix first: (a, b) and C give C, a.b.C, b.C.
std::vector<std::string> class_name_forms(std::string_view name, std::span<const std::string> scope_path);

}  // namespace brevant::detect
