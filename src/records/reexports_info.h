// Shared by several subsystems; kept in the namespace of the one that first defined it.
// What enclosing packages re-export of one checked module.
#pragma once
#include <set>
#include <string>

namespace brevant::environment {

struct ReexportInfo {
  std::set<std::string> names;  // re-exported under a public name or through __all__
  bool star = false;            // an enclosing __init__ does `from <module> import *`
  bool module = false;          // an enclosing __init__ binds the module (or a package holding it)
};

}  // namespace brevant::environment
