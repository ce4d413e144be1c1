// What a module's class statements say about the names of their instances
// beyond the class bodies: a decorator that may put something else in place
// of the class, and the attributes that the methods set on the instance (or
// on the class, through `cls`), which hide the class's members of that name.
#pragma once
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/definition_index.h"
#include "python/ast.h"

namespace brevant::fix {

struct ClassShapes {
  // Qualified names, as the index records them, of the classes with a
  // decorator that is not known to return the class it is given.
  std::vector<std::string> replaceable;
  // Class qualified name -> the attribute names its methods assign through
  // their first parameter.
  std::vector<std::pair<std::string, std::vector<std::string>>> receiver_attributes;
  // Every attribute name the module assigns or deletes through any object
  // (`x.name = ...`), and the names its class bodies assign directly: names
  // that hold data somewhere.
  std::vector<std::string> stored_attributes;
};

// For a module whose analysed classes (model::analysed_classes) are given.
ClassShapes class_shapes(python::List<python::Stmt> statements, std::span<const model::AnalysedClass> classes);

// Whether the decorator is one known to hand back the class it is given
// (`dataclass`, `total_ordering`, ...), by its last name and module.
bool keeps_class(const python::Expr& decorator);

}  // namespace brevant::fix
