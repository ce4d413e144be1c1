// Shared by several subsystems; kept in the namespace of the one that first defined it.
// The methods that installed packages call on their own instances.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brevant::model {

// A top-level name of an installed module.
struct SymbolRef {
  std::string module;  // dotted
  std::string name;
  auto operator<=>(const SymbolRef&) const = default;
  bool operator==(const SymbolRef&) const = default;
};

// One call that installed code makes of a hook method on its own instance.
struct CallShape {
  uint64_t positional = 0;         // plain positional arguments, receiver not counted
  std::set<std::string> keywords;  // keyword names passed
  bool unpacks = false;            // a *x or **x argument occurs
  bool operator==(const CallShape&) const = default;
};

struct HookMethod {
  std::vector<CallShape> calls;  // in the order observed
  bool builtin = false;          // from the built-in standard-library table
  bool operator==(const HookMethod&) const = default;
};

using MethodHooks = std::map<std::string, HookMethod>;
using HookMap = std::map<SymbolRef, MethodHooks>;

}  // namespace brevant::model
