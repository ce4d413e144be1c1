// Parsing snippets for the scope-model tests, and compact renderings of
// name collections so a table row can state its expectation in one string.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "model/name_sets.h"
#include "python/ast.h"
#include "python/parser.h"
#include "support/name_order.h"

namespace brevant::model::testing {

// The text must outlive the module: callers pass literals.
inline python::ParsedModule parse(std::string_view text) {
  auto parsed = python::parse_module(text);
  if (!parsed) {
    ADD_FAILURE() << "does not parse: " << text;
    return python::ParsedModule{};
  }
  return std::move(*parsed);
}

inline std::string join(const NameSet& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

template <class V, class Render>
std::string join_map(const std::map<std::string, V, support::NameLess>& map, Render render) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (!out.empty()) out += ' ';
    out += key + "=" + render(value);
  }
  return out;
}

}  // namespace brevant::model::testing
