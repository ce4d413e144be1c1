// Well-known symbols learnt from imports and forgotten on rebinding. Each
// row runs a list of steps (code to collect, or "!name" to forget) and
// renders one collection.
#include "model/known_symbols.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_util.h"

namespace brevant::model {
namespace {

using testing::join;
using testing::join_map;

using Render = std::function<std::string(const KnownSymbols&)>;

// The member pointer lets a table row name the collection it checks; the lambda holds that
// pointer, not a table, so one Render works on whichever KnownSymbols it is given. Names come out
// in the set's own order, parted by one space, so expected strings must be written in that order
// ("ABC Generic P o"). An empty set gives "".
Render set(NameSet KnownSymbols::*field) {
  return [field](const KnownSymbols& known) { return join(known.*field); };
}
// The map counterpart of set(): each entry becomes key=value with the value as stored, so `import
// a.b.c as x, a.b.c` shows as "a=a x=a.b.c".
Render texts(NameMap<std::string> KnownSymbols::*field) {
  return [field](const KnownSymbols& known) { return join_map(known.*field, [](const std::string& v) { return v; }); };
}
// The key is the local name and the value is where it came from, so `from typing import Any as
// ClassVar` reads "ClassVar=typing:Any".
const Render kFromImports = [](const KnownSymbols& known) {
  return join_map(known.from_imports, [](const FromImportSource& v) { return v.module + ":" + v.name; });
};
// An entry without a value prints as "-", which keeps "f=-" (f has had conflicting sources) apart
// from "" (no entry for f).
const Render kRenames = [](const KnownSymbols& known) {
  return join_map(known.import_renames, [](const std::optional<std::string>& v) { return v.value_or("-"); });
};
// A method list as its size and first method.
const Render kHookClasses = [](const KnownSymbols& known) {
  // The size plus the first method pins down which list was attached without spelling it out:
  // "H=9:acquire" means nine methods, the first being acquire.
  return join_map(known.hook_classes, [](const model::HookMethodList& methods) {
    // front() on an empty list is undefined, hence the test first; such a list would print as
    // "0:".
    return std::to_string(methods.size()) + ":" + std::string(methods.empty() ? "" : methods.front());
  });
};

// One row: the steps build a table, render turns one collection of it into text, and that text
// must equal expected. A snippet that fills several collections is repeated, one row for each
// collection checked.
struct Case {
  // Run in order against a single table, so a later step sees what earlier ones left. The loops
  // print the first step on failure, so the list must not be empty.
  std::vector<const char*> steps;
  Render render;
  const char* expected;
};

// Builds the table for one row. The parsed modules go into the caller's vector and not into a
// local, so they are still alive when the returned table is rendered.
KnownSymbols run(const std::vector<const char*>& steps, std::vector<python::ParsedModule>& keep) {
  KnownSymbols known;
  for (const char* step : steps) {
    // No Python statement starts with "!", so the marker cannot clash with code. For "!field" the
    // name passed on is "field".
    if (step[0] == '!') {
      forget_known_symbol(known, step + 1);
      continue;
    }
    keep.push_back(testing::parse(step));
    // Read through keep.back() after the push, because a growing vector may move its elements and
    // a reference saved from an earlier turn would dangle.
    collect_known_symbols(known, keep.back().body);
  }
  return known;
}

// Covers which local name an import binds and which module sets it joins. A dotted import without
// an alias binds its first part only: `import typing.io` records "typing" as imported but not as a
// typing module, while an alias stands for the full path, so x maps to a.b.c.
TEST(KnownSymbols, ImportStatements) {
  // The hook rows also pin what is left out. `from email import policy, utils` lists policy but
  // not utils, and neither Foo from logging nor Handler from logging.handlers gets a method list.
  // In the last row the import inside `def g()` must not show up, while those in class, if, try,
  // loop, with and match bodies must.
  const Case cases[] = {
      {{"import typing as t\n"}, set(&KnownSymbols::imported), "t"},
      {{"import typing as t\n"}, set(&KnownSymbols::typing_modules), "t"},
      {{"import typing as t\n"}, texts(&KnownSymbols::module_imports), "t=typing"},
      {{"import typing.io\n"}, set(&KnownSymbols::imported), "typing"},
      {{"import typing.io\n"}, set(&KnownSymbols::typing_modules), ""},
      {{"import a.b.c as x, a.b.c\n"}, texts(&KnownSymbols::module_imports), "a=a x=a.b.c"},
      {{"import dataclasses, pydantic as pd, builtins as b, typing_extensions, abc\n"},
       set(&KnownSymbols::dataclasses_modules),
       "dataclasses"},
      {{"import dataclasses, pydantic as pd, builtins as b, typing_extensions, abc\n"},
       set(&KnownSymbols::pydantic_modules),
       "pd"},
      {{"import dataclasses, pydantic as pd, builtins as b, typing_extensions, abc\n"},
       set(&KnownSymbols::builtins_modules),
       "b"},
      {{"import dataclasses, pydantic as pd, builtins as b, typing_extensions, abc\n"},
       set(&KnownSymbols::typing_modules),
       "typing_extensions"},
      {{"import dataclasses, pydantic as pd, builtins as b, typing_extensions, abc\n"},
       set(&KnownSymbols::abc_modules),
       "abc"},
      {{"import pydantic.fields\n"}, set(&KnownSymbols::pydantic_modules), ""},
      {{R"py(import xml
import xml.sax as sx
from xml import sax
import json
import os
)py"},
       texts(&KnownSymbols::hook_modules),
       "json=json sax=xml.sax sx=xml.sax xml=xml"},
      {{R"py(import logging.handlers
from logging import handlers as h
from email import policy, utils
)py"},
       texts(&KnownSymbols::hook_modules),
       "h=logging.handlers logging=logging policy=email.policy"},
      {{R"py(from logging import Handler as H, Foo
from logging.handlers import Handler
)py"},
       kHookClasses,
       "H=9:acquire"},
      {{R"py(from enum import Enum
from argparse import ArgumentParser as P
)py"},
       kHookClasses,
       "Enum=3:__init__ P=3:convert_arg_line_to_args"},
      // Imports anywhere but in function bodies count, every branch alike.
      {{R"py(class C:
    import abc
if x:
    pass
elif y:
    import typing
else:
    import builtins
try:
    pass
except E:
    import pydantic
else:
    import a
finally:
    import b
for i in x:
    pass
else:
    import c
while w:
    import d
with m:
    import e
match s:
    case 1:
        import f
def g():
    import hidden
)py"},
       set(&KnownSymbols::imported),
       "a abc b builtins c d e f pydantic typing"},
  };
  for (const Case& c : cases) {
    // Declared before the render call and inside the loop, so the modules outlast the rendering of
    // their own row and go away before the next one.
    std::vector<python::ParsedModule> keep;
    EXPECT_EQ(c.render(run(c.steps, keep)), c.expected) << c.steps.front();
  }
}

// Covers what a from-import records beyond the bound name. The module must match: `field` from
// dataclasses.x is imported and has a from_imports entry, yet is no field helper, and `dataclass`
// from pydantic does not join dataclass_names. A star import records nothing in the collections
// checked here.
TEST(KnownSymbols, FromImports) {
  // The kRenames rows follow one local name through several imports. The same import twice keeps
  // "f=field"; two different sources give "f=-"; and once the name is ambiguous, importing field
  // as f again does not bring the rename back. Relative imports differ by form: `from . import
  // dataclasses` binds the name without making it a dataclasses module, while `from .typing import
  // ClassVar` still counts as ClassVar.
  const Case cases[] = {
      {{"from dataclasses import field as f\n"}, set(&KnownSymbols::field_names), "f"},
      {{"from dataclasses import field as f\n"}, kRenames, "f=field"},
      {{R"py(from dataclasses import field as f
from pydantic import Field as f
)py"},
       kRenames,
       "f=-"},
      {{R"py(from dataclasses import field as f
from pydantic import Field as f
)py"},
       set(&KnownSymbols::pydantic_field_names),
       "f"},
      {{R"py(from dataclasses import field as f
from dataclasses import field as f
)py"},
       kRenames,
       "f=field"},
      {{R"py(from dataclasses import field as f, dataclass as f
from dataclasses import field as f
)py"},
       kRenames,
       "f=-"},
      {{R"py(from os import path as p
from dataclasses import field
)py"},
       kRenames,
       ""},
      {{"from pydantic.fields import Field, PrivateAttr as PA\n"}, set(&KnownSymbols::pydantic_field_names), "Field"},
      {{"from pydantic.fields import Field, PrivateAttr as PA\n"}, set(&KnownSymbols::private_attr_names), "PA"},
      {{"from dataclasses.x import field\n"}, set(&KnownSymbols::field_names), ""},
      {{"from dataclasses.x import field\n"}, set(&KnownSymbols::imported), "field"},
      {{"from dataclasses.x import field\n"}, kFromImports, "field=dataclasses.x:field"},
      {{"from dataclasses import dataclass as dc, MISSING, KW_ONLY as K\n"}, set(&KnownSymbols::dataclass_names), "dc"},
      {{"from dataclasses import dataclass as dc, MISSING, KW_ONLY as K\n"},
       set(&KnownSymbols::missing_names),
       "MISSING"},
      {{"from dataclasses import dataclass as dc, MISSING, KW_ONLY as K\n"}, set(&KnownSymbols::kw_only_names), "K"},
      {{"from pydantic import dataclass\n"}, set(&KnownSymbols::dataclass_names), ""},
      {{"from . import dataclasses\n"}, set(&KnownSymbols::imported), "dataclasses"},
      {{"from . import dataclasses\n"}, kFromImports, ""},
      {{"from . import dataclasses\n"}, set(&KnownSymbols::dataclasses_modules), ""},
      {{"from .typing import ClassVar\n"}, set(&KnownSymbols::classvar_names), "ClassVar"},
      {{R"py(from typing_extensions import ClassVar as CV, TYPE_CHECKING as TC, Generic, Protocol as P
from builtins import object as o
from abc import ABC
from typing import Any
)py"},
       set(&KnownSymbols::plain_base_names),
       "ABC Generic P o"},
      {{"from typing_extensions import ClassVar as CV, TYPE_CHECKING as TC\n"},
       set(&KnownSymbols::classvar_names),
       "CV"},
      {{"from typing_extensions import ClassVar as CV, TYPE_CHECKING as TC\n"},
       set(&KnownSymbols::type_checking_names),
       "TC"},
      {{"from builtins import type, super as s, property as p, classmethod as c, staticmethod\n"},
       set(&KnownSymbols::super_names),
       "s"},
      {{"from builtins import type, super as s, property as p, classmethod as c, staticmethod\n"},
       set(&KnownSymbols::type_names),
       "type"},
      {{"from builtins import type, super as s, property as p, classmethod as c, staticmethod\n"},
       set(&KnownSymbols::property_names),
       "p"},
      {{"from builtins import type, super as s, property as p, classmethod as c, staticmethod\n"},
       set(&KnownSymbols::classmethod_names),
       "c"},
      {{"from builtins import type, super as s, property as p, classmethod as c, staticmethod\n"},
       set(&KnownSymbols::staticmethod_names),
       "staticmethod"},
      {{R"py(from typing import ClassVar
from typing import Any as ClassVar
)py"},
       kFromImports,
       "ClassVar=typing:Any"},
      {{"from m import *\n"}, set(&KnownSymbols::imported), ""},
      {{"from m import *\n"}, kFromImports, ""},
  };
  for (const Case& c : cases) {
    std::vector<python::ParsedModule> keep;
    EXPECT_EQ(c.render(run(c.steps, keep)), c.expected) << c.steps.front();
  }
}

// Forgetting is not plain removal. A forgotten field helper leaves field_names and imported but
// enters former_field_helpers, and importing it again moves it back. Forgetting twice must not
// drop it from there. property_names keeps its name, while staticmethod_names loses it.
TEST(KnownSymbols, ForgettingAndReestablishing) {
  // Each import gets a local name of its own, F and f differing by case, so each "!" step in the
  // last row of the table takes away exactly one binding. A reused name would be overwritten
  // before it could be forgotten.
  const char* everything =
      R"py(import typing as t, dataclasses as d, builtins as b, abc as a, pydantic as p, xml
from dataclasses import field as f, dataclass as dc, MISSING as m, KW_ONLY as k
from pydantic import Field as F, PrivateAttr as pa
from builtins import staticmethod as sm, classmethod as cm, property as pr, super as su, type as ty
from typing import ClassVar as cv, TYPE_CHECKING as tc, Protocol as pb
from logging import Handler as h
)py";
  const Case cases[] = {
      {{"from dataclasses import field\n", "!field"}, set(&KnownSymbols::field_names), ""},
      {{"from dataclasses import field\n", "!field"}, set(&KnownSymbols::former_field_helpers), "field"},
      {{"from dataclasses import field\n", "!field"}, set(&KnownSymbols::imported), ""},
      {{"from dataclasses import field\n", "!field", "from dataclasses import field\n"},
       set(&KnownSymbols::former_field_helpers),
       ""},
      {{"from dataclasses import field\n", "!field", "from dataclasses import field\n"},
       set(&KnownSymbols::field_names),
       "field"},
      {{"from pydantic import Field\n", "!Field", "!Field"}, set(&KnownSymbols::former_field_helpers), "Field"},
      {{"from builtins import property as p\n", "!p"}, set(&KnownSymbols::property_names), "p"},
      {{"from builtins import staticmethod as p\n", "!p"}, set(&KnownSymbols::staticmethod_names), ""},
      // Every collection but the four kept ones loses the name.
      {{everything, "!t",  "!d",  "!b",  "!a",  "!p",  "!xml", "!f",  "!dc", "!m",  "!k",
        "!F",       "!pa", "!sm", "!cm", "!pr", "!su", "!ty",  "!cv", "!tc", "!pb", "!h"},
       [](const KnownSymbols& known) {
         // Used only as a typed holder for the two sets that should still have content; its other
         // members are not compared. Both must match exactly, so pa showing up among the former
         // field helpers would fail the row.
         KnownSymbols expected;
         expected.former_field_helpers = {"F", "f"};
         expected.property_names = {"pr"};
         // The whole condition is folded into one word because a Render returns text. A new
         // collection that forgetting should clear has to be added here by hand, or the row will
         // pass without looking at it.
         return known.imported.empty() && known.module_imports.empty() && known.from_imports.empty() &&
                        known.import_renames.empty() && known.missing_names.empty() && known.field_names.empty() &&
                        known.dataclass_names.empty() && known.pydantic_field_names.empty() &&
                        known.private_attr_names.empty() && known.dataclasses_modules.empty() &&
                        known.pydantic_modules.empty() && known.hook_classes.empty() && known.hook_modules.empty() &&
                        known.staticmethod_names.empty() && known.classmethod_names.empty() &&
                        known.super_names.empty() && known.builtins_modules.empty() && known.type_names.empty() &&
                        known.classvar_names.empty() && known.typing_modules.empty() && known.abc_modules.empty() &&
                        known.plain_base_names.empty() && known.type_checking_names.empty() &&
                        known.kw_only_names.empty() && known.former_field_helpers == expected.former_field_helpers &&
                        known.property_names == expected.property_names
                    ? "cleared"
                    : "left over";
       },
       "cleared"},
  };
  for (const Case& c : cases) {
    std::vector<python::ParsedModule> keep;
    EXPECT_EQ(c.render(run(c.steps, keep)), c.expected) << c.steps.front();
  }
}

// Follows the shadow and reassign sets through collecting and then forgetting. They are filled by
// hand, since imports only ever take names out of them here.
TEST(KnownSymbols, ShadowAndReassignSets) {
  KnownSymbols known;
  known.shadowed_names = {"x", "y", "z"};
  known.reassigned_names = {"x", "y", "z"};
  known.shadowed_imports = {"x"};
  known.shadowed_module_aliases = {"x"};
  auto module = testing::parse(R"py(from m import x
import y
from . import z
)py");
  // x and z come from from-imports and leave both sets, the z one having no module name; y comes
  // from a plain import and stays. So {x, y, z} shrinks to {y}.
  collect_known_symbols(known, module.body);
  // A from-import re-establishes its name, with or without a module; a plain import does not.
  EXPECT_EQ(join(known.shadowed_names), "y");
  EXPECT_EQ(join(known.reassigned_names), "y");
  // Forgetting does what the plain import did not: y now leaves both sets.
  forget_known_symbol(known, "y");
  EXPECT_EQ(join(known.shadowed_names), "");
  EXPECT_EQ(join(known.reassigned_names), "");
  // By now x has been both imported and forgotten, and neither step may remove it from the two
  // sets checked below.
  forget_known_symbol(known, "x");
  EXPECT_EQ(join(known.shadowed_imports), "x");
  EXPECT_EQ(join(known.shadowed_module_aliases), "x");

  // One statement at a time, as the detector feeds them.
  KnownSymbols single;
  // The overload for a single statement: only `from m import x` is passed, so y and z from the
  // same module must not appear.
  collect_known_symbols(single, *module.body[0]);
  EXPECT_EQ(join(single.imported), "x");
}

// Checks that forgetting still clears the shadow and reassign sets when the name is absent from
// imported. A shortcut that returned early for such names would break this.
TEST(KnownSymbols, ForgettingANameThatWasNeverImported) {
  KnownSymbols known;
  auto module = testing::parse("from builtins import property as q\n");
  collect_known_symbols(known, module.body);
  // After this q is gone from imported but still in property_names, which is the state the rest of
  // the test needs.
  forget_known_symbol(known, "q");  // property_names keeps it, outside `imported`
  add_known_name(known, known.shadowed_names, "q");
  add_known_name(known, known.reassigned_names, "q");
  add_known_name(known, known.shadowed_imports, "q");
  // Taken after the three additions, so undoing returns to a table that still has q in both sets.
  // An earlier mark would take the additions back too.
  const size_t mark = mark_known_symbols(known);
  forget_known_symbol(known, "q");
  // Joining two sets with "|" checks both at once: a bare "|" means both are empty, and "q|q"
  // means q is in each.
  EXPECT_EQ(join(known.shadowed_names) + "|" + join(known.reassigned_names), "|");
  EXPECT_EQ(join(known.property_names) + "|" + join(known.shadowed_imports), "q|q");
  undo_known_symbols(known, mark);
  EXPECT_EQ(join(known.shadowed_names) + "|" + join(known.reassigned_names), "q|q");
}

// forget_rebound_symbol does the work of forgetting and then leaves the name in reassigned_names,
// so all three names end up there whatever their state before.
TEST(KnownSymbols, RebindingForgetsAndMarksTheName) {
  KnownSymbols known;
  auto module = testing::parse("from dataclasses import field\n");
  collect_known_symbols(known, module.body);
  add_known_name(known, known.shadowed_names, "x");
  add_known_name(known, known.reassigned_names, "y");
  const size_t mark = mark_known_symbols(known);
  // One name for each starting state: field is a live import, x is shadowed, and y is already
  // marked as reassigned.
  for (const char* name : {"field", "x", "y"}) forget_rebound_symbol(known, name);
  EXPECT_EQ(join(known.reassigned_names), "field x y");
  EXPECT_EQ(join(known.shadowed_names) + "|" + join(known.imported) + "|" + join(known.field_names), "||");
  EXPECT_EQ(join(known.former_field_helpers), "field");
  undo_known_symbols(known, mark);
  // y was in reassigned_names before the mark, so undo must leave it there while taking out field
  // and x. Only real changes may be taken back, not each name that was touched.
  EXPECT_EQ(join(known.reassigned_names) + "|" + join(known.shadowed_names) + "|" + join(known.imported), "y|x|field");
}

// Every collection, rendered, so that two tables can be compared whole.
std::string render_all(const KnownSymbols& known) {
  std::string out;
  // A collection missing from this list, or from the maps rendered below it, would escape the undo
  // test, so new ones must be added.
  for (NameSet KnownSymbols::*field : {&KnownSymbols::imported,           &KnownSymbols::missing_names,
                                       &KnownSymbols::field_names,        &KnownSymbols::former_field_helpers,
                                       &KnownSymbols::dataclass_names,    &KnownSymbols::pydantic_field_names,
                                       &KnownSymbols::private_attr_names, &KnownSymbols::dataclasses_modules,
                                       &KnownSymbols::pydantic_modules,   &KnownSymbols::staticmethod_names,
                                       &KnownSymbols::classmethod_names,  &KnownSymbols::property_names,
                                       &KnownSymbols::super_names,        &KnownSymbols::builtins_modules,
                                       &KnownSymbols::type_names,         &KnownSymbols::classvar_names,
                                       &KnownSymbols::typing_modules,     &KnownSymbols::abc_modules,
                                       &KnownSymbols::plain_base_names,   &KnownSymbols::shadowed_module_aliases,
                                       &KnownSymbols::shadowed_imports,   &KnownSymbols::type_checking_names,
                                       &KnownSymbols::kw_only_names,      &KnownSymbols::shadowed_names,
                                       &KnownSymbols::reassigned_names}) {
    // The separator follows even an empty set, so a name that moves from one set to its neighbour
    // changes the text: "a||" against "|a|".
    out += set(field)(known) + "|";
  }
  out += texts(&KnownSymbols::module_imports)(known) + "|" + texts(&KnownSymbols::hook_modules)(known) + "|";
  out += kFromImports(known) + "|" + kRenames(known) + "|" + kHookClasses(known);
  return out;
}

// Compares the whole table before and after a run of mixed changes, with a second mark nested in
// the first.
TEST(KnownSymbols, UndoTakesBackEveryChangeSinceItsMark) {
  KnownSymbols known;
  auto outer = testing::parse(
      R"py(import dataclasses as dc, typing
from dataclasses import field, dataclass as dd
from pydantic import Field as F
from typing import ClassVar
import collections
)py");
  collect_known_symbols(known, outer.body);
  // Put in so that the inner import of PrivateAttr as s has a shadowed name to clear, and undo one
  // to put back.
  add_known_name(known, known.shadowed_names, "s");
  add_known_name(known, known.reassigned_names, "ClassVar");
  // Taken after the manual additions and before the mark, so it describes exactly the state that
  // undo has to reach.
  const std::string before = render_all(known);

  auto inner = testing::parse(
      "from dataclasses import field as dd, MISSING\n"  // rebinds dd, ambiguous rename
      "from typing import ClassVar as typing\n"         // a module alias becomes a name
      R"py(import collections.abc as collections
from pydantic import PrivateAttr as s
)py");                                                  // clears a shadowed name
  const size_t mark = mark_known_symbols(known);
  collect_known_symbols(known, inner.body);
  forget_known_symbol(known, "field");  // becomes a former field helper
  forget_known_symbol(known, "dc");
  {
    // The nested mark is undone before the outer one. It covers a forget and an added name
    // together, and the outer undo then takes back the rest.
    const size_t nested = mark_known_symbols(known);
    forget_known_symbol(known, "F");
    add_known_name(known, known.shadowed_imports, "F");
    const std::string changed = render_all(known);
    undo_known_symbols(known, nested);
    // Shows only that the nested undo had an effect; full restoration is checked against the outer
    // snapshot.
    EXPECT_NE(render_all(known), changed);
  }
  // Without a difference at this point, the equality after undo would prove nothing, so the test
  // stops here if the inner steps changed nothing.
  ASSERT_NE(render_all(known), before);
  undo_known_symbols(known, mark);
  EXPECT_EQ(render_all(known), before);
  // Undoing to the outermost mark also empties the log, so no records pile up from one scope to
  // the next.
  EXPECT_TRUE(known.log.undo.empty());

  // With no mark open nothing is recorded, and a copy has nothing to take back.
  forget_known_symbol(known, "typing");
  EXPECT_TRUE(known.log.undo.empty());
  // The returned position is not needed; opening a mark is what makes the next forget leave a
  // record.
  mark_known_symbols(known);
  forget_known_symbol(known, "ClassVar");
  // Copied while a mark is open and the log has entries: the copy starts with an empty log, and
  // the original keeps its own.
  const KnownSymbols copy = known;
  EXPECT_TRUE(copy.log.undo.empty());
  EXPECT_FALSE(known.log.undo.empty());
}

}  // namespace
}  // namespace brevant::model
