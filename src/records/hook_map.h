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
  std::string where{};             // the calling module, when the shape names one in a warning
  bool operator==(const CallShape&) const = default;
};

struct HookMethod {
  std::vector<CallShape> calls;  // in the order observed
  bool builtin = false;          // from the built-in standard-library table
  // Why every default of the method stays whatever the calls, for the fixer's warning;
  // empty when the calls decide.
  std::string kept{};
  bool operator==(const HookMethod&) const = default;
};

// The MethodHooks key of an entry that holds for every method of the class (a base that
// could not be followed, dispatch by computed names); not an identifier. As the name of a
// SymbolRef, the entry for every name a module supplies at run time.
inline constexpr char kEveryMethod[] = "*";

// A MethodHooks key "*prefix:P" holds for every method whose name starts with P: a class
// of the order looks its own methods up by a name computed from the literal prefix P.
inline constexpr char kDispatchPrefix[] = "*prefix:";

// The HookMap's entry under SymbolRef{kLibraryUses, kEveryMethod} holds, per method name,
// the uses library code makes of the name on objects that may be the program's (any
// receiver but its own instance, a module, a literal or a class it names): the shapes of
// its calls, and in `kept` why every default stays (a bound method taken, getattr with
// the name, the name in a string). It reaches a method of any checked class. Not a
// module name.
inline constexpr char kLibraryUses[] = "*library";

// A SymbolRef whose module is kCheckedClassPrefix followed by a checked file's path, as
// collected, names a top-level class of that file: its entry holds the hooks that reach its
// methods through the order of a checked class that combines it with a library class.
inline constexpr char kCheckedClassPrefix[] = "*file:";

// The HookMap's entry under SymbolRef{kNoStandardLibrary, kEveryMethod}, present when the
// run found no standard library to read, holds for every class of a standard-library
// module that the map has no entry for: its calls could not be seen.
inline constexpr char kNoStandardLibrary[] = "*no-stdlib";

using MethodHooks = std::map<std::string, HookMethod>;
using HookMap = std::map<SymbolRef, MethodHooks>;

}  // namespace brevant::model
