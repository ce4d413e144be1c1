// The defining classes that the package's own classes settle, and the calls through a member
// (`self.a.m()`) that they file nowhere, against the calls that must be left to the type
// checker. Each case is a module `pkg/core.py` (and more modules where it needs them) whose
// calls of `m` through `self` are all settled alike.
#include "environment/static_definitions.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::environment {
namespace {

namespace fs = std::filesystem;

// Pairs a small package, given as source text, with the one answer StaticDefinitions must give for
// the call it contains. The test writes the sources to disk, indexes them, collects the calls
// through the first parameter and turns the answer of the two query methods into a string to
// compare with the expected one.
struct Case {
  // Says which fact of the source decides the case. It is printed with each failed check, and as
  // the cases share one loop it is the only thing that tells which of them failed.
  const char* name;
  // Paths are relative to the `site` directory and become module names, so `pkg/base.py` is
  // `pkg.base`. An entry for `pkg/core.py` is required, because the project's only file imports
  // that module.
  std::map<std::string, std::string> files;  // below the search path
  // The class form names where the method is defined, not where the call stands: a call in
  // `pkg.core` to a method inherited from `pkg.base` expects "pkg.base:Root". The empty string is
  // a demand as well: both methods must decline, so a change that settles more calls than before
  // shows up here.
  const char* expected;                      // "module:Class", "nowhere", or "" for a query
};

// Many entries differ from a neighbour in a single fact, which marks the border between a settled
// call and one left to the type checker. With `K(Root, dict)` Root is asked first and defines `m`,
// so the answer is Root; with `K(dict, Root)` the built-in class comes first and the call is left
// open. The first part of the table calls `m` on the receiver itself, the second part on a member
// of it. A new rule needs a case on each side of its border.
const Case kCases[] = {
    {"inherited from the base",
     {{"pkg/core.py", "class Root:\n    def m(self): pass\nclass K(Root):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:Root"},
    {"its own method",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    def m(self): pass\n"
       "    def run(self):\n        self.m()\n"}},
     "pkg.core:K"},
    {"defined nowhere: the calling class",
     {{"pkg/core.py", "class K:\n    def run(self):\n        self.m()\n"}},
     "pkg.core:K"},
    {"the C3 order, not depth first",
     {{"pkg/core.py",
       "class A:\n    def m(self): pass\nclass B(A): pass\nclass C(A):\n    def m(self): pass\n"
       "class D(B, C):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:C"},
    {"a base imported from another module",
     {{"pkg/base.py", "class Root:\n    def m(self): pass\n"},
      {"pkg/core.py", "from pkg.base import Root as R\nclass K(R):\n    def run(self):\n        self.m()\n"}},
     "pkg.base:Root"},
    {"a base through the submodule imported",
     {{"pkg/base.py", "class Root:\n    def m(self): pass\n"},
      {"pkg/core.py", "import pkg.base\nclass K(pkg.base.Root):\n    def run(self):\n        self.m()\n"}},
     "pkg.base:Root"},
    {"a base through a submodule reached as an attribute",
     {{"pkg/base.py", "class Root:\n    def m(self): pass\n"},
      {"pkg/core.py", "import pkg\nimport pkg.other\nclass K(pkg.base.Root):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"the receiver returned and passed on",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    def run(self):\n"
       "        register(self)\n        self.m()\n        return self\n"}},
     "pkg.core:Root"},
    {"a built-in base after the definer",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root, dict):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:Root"},
    {"a static method's argument without a type",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    @staticmethod\n"
       "    def run(other):\n        other.m()\n"}},
     "pkg.core:K"},
    {"an annotated receiver", {{"pkg/core.py", "class K:\n    def run(self: 'K'):\n        self.m()\n"}}, ""},
    {"a receiver that a condition narrows",
     {{"pkg/core.py", "class K:\n    def run(self):\n        if isinstance(self, Sub):\n            self.m()\n"}},
     ""},
    {"a receiver tested through a name",
     {{"pkg/core.py", "class K:\n    def run(self):\n        ok = check(self)\n        self.m()\n"}},
     ""},
    {"a receiver rebound",
     {{"pkg/core.py", "class K:\n    def run(self):\n        self = other\n        self.m()\n"}},
     ""},
    {"a nested function's own parameter of the name",
     {{"pkg/core.py", "class K:\n    def run(self):\n        def inner(self):\n            self.m()\n"}},
     ""},
    {"a static method's argument passed on to a raised error",
     {{"pkg/core.py",
       "class K:\n    @staticmethod\n    def run(other):\n        try:\n            other.m()\n"
       "        except ValueError:\n            raise TypeError('bad {}'.format(other)) from None\n"}},
     "pkg.core:K"},
    {"the receiver passed on in a generator's element",
     {{"pkg/core.py",
       "class Root:\n    def m(self, x, owner): pass\nclass K(Root):\n    def run(self, items):\n"
       "        return tuple(self.m(x, self) for x in items)\n"}},
     "pkg.core:Root"},
    {"the receiver in a generator with a condition",
     {{"pkg/core.py",
       "class Root:\n    def m(self, x, owner): pass\nclass K(Root):\n    def run(self, items):\n"
       "        return tuple(self.m(x, self) for x in items if check(self))\n"}},
     ""},
    {"a static method's argument tested in a raised error",
     {{"pkg/core.py",
       "class K:\n    @staticmethod\n    def run(other):\n        other.m()\n"
       "        raise TypeError(isinstance(other, str) and describe(other))\n"}},
     ""},
    {"a static method overriding one of a base",
     {{"pkg/core.py",
       "class Root:\n    @staticmethod\n    def run(other: 'Root'): pass\n    def m(self): pass\n"
       "class K(Root):\n    @staticmethod\n    def run(other):\n        other.m()\n"}},
     ""},
    {"a static method under a base of the standard library",
     {{"pkg/core.py",
       "import collections\nclass K(collections.OrderedDict):\n    @staticmethod\n"
       "    def run(other):\n        other.m()\n"}},
     ""},
    {"a receiver typed by a comment",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    def run(self):  # type: (Root) -> None\n"
       "        self.m()\n"}},
     ""},
    {"a static method's argument typed by a comment",
     {{"pkg/core.py",
       "class K:\n    @staticmethod\n    def run(\n        other,  #type: K\n    ):\n        other.m()\n"}},
     ""},
    {"a static method's argument with a default",
     {{"pkg/core.py", "class K:\n    @staticmethod\n    def run(other=None):\n        other.m()\n"}},
     ""},
    {"a built-in base before the definer",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(dict, Root):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a base of the standard library, defined nowhere",
     {{"pkg/core.py",
       "import collections\nclass K(collections.OrderedDict):\n    def run(self):\n"
       "        self.m()\n"}},
     ""},
    {"a base made by a call",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(make(Root)):\n    def run(self):\n"
       "        self.m()\n"}},
     ""},
    {"a base imported in two ways",
     {{"pkg/base.py", "class Root:\n    def m(self): pass\n"},
      {"pkg/core.py",
       "try:\n    from pkg.fast import Root\nexcept ImportError:\n    from pkg.base import Root\n"
       "class K(Root):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a class statement run twice",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    def run(self):\n        self.m()\n"
       "if FLAG:\n    class K: pass\n"}},
     ""},
    {"an instance attribute of the name before the definer",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    def __init__(self):\n"
       "        self.m = print\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a class attribute of the name before the definer",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    m = print\n"
       "    def run(self):\n        self.m()\n"}},
     ""},
    {"an instance attribute the class alone declares",
     {{"pkg/core.py",
       "class Root:\n    def __init__(self, m):\n        if m:\n            self.m = m\n"
       "class K(Root):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:Root"},
    {"a class attribute and an annotation the class alone declares",
     {{"pkg/core.py",
       "def helper(self): pass\nclass K:\n    m = helper\n    m: object\n    def __init__(self):\n"
       "        self.m: object = print\n    def run(self):\n        self.m()\n"}},
     "pkg.core:K"},
    {"an instance attribute reached through the class",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.m = print\n    @classmethod\n"
       "    def run(cls):\n        cls.m()\n"}},
     ""},
    {"an instance attribute stored in a nested function",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        def later():\n            self.m = print\n"
       "    def run(self):\n        self.m()\n"}},
     ""},
    {"an instance attribute over a base of the standard library",
     {{"pkg/core.py",
       "import collections\nclass K(collections.OrderedDict):\n    def __init__(self):\n"
       "        self.m = print\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a class attribute imported into the class",
     {{"pkg/core.py", "class K:\n    from os import m\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a slot of the name before the definer",
     {{"pkg/core.py",
       "class Root:\n    def m(self): pass\nclass K(Root):\n    __slots__ = ('m',)\n"
       "    def run(self):\n        self.m()\n"}},
     ""},
    {"a definer that imports the name",
     {{"pkg/core.py", "class Root:\n    from os import m\nclass K(Root):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"a private name",
     {{"pkg/core.py", "class K:\n    def __m(self): pass\n    def run(self):\n        self.__m()\n"}},
     ""},
    {"a special name in a decorated class",
     {{"pkg/core.py",
       "class Root:\n    def __eq__(self, o): pass\n@dataclass\nclass K(Root):\n"
       "    def run(self):\n        self.__eq__(1)\n"}},
     ""},
    {"a named tuple before the definer",
     {{"pkg/core.py",
       "import typing\nclass Root:\n    def _replace(self): pass\nclass K(typing.NamedTuple, Root):\n"
       "    def run(self):\n        self._replace()\n"}},
     ""},
    {"defined nowhere but the builtins' exceptions",
     {{"pkg/core.py",
       "class Root(LookupError):\n    pass\nclass K(Root, Warning):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:K"},
    {"defined in a base after abc.ABC",
     {{"pkg/core.py",
       "from abc import ABC\nclass Root:\n    def m(self): pass\nclass K(ABC, Root):\n    def run(self):\n        "
       "self.m()\n"}},
     "pkg.core:Root"},
    {"defined nowhere, with abc.ABC",
     {{"pkg/core.py", "import abc\nclass K(abc.ABC):\n    def run(self):\n        self.m()\n"}},
     "pkg.core:K"},
    {"a special name defined nowhere, with abc.ABC",
     {{"pkg/core.py", "import abc\nclass K(abc.ABC):\n    def run(self):\n        self.__eq__(1)\n"}},
     ""},
    {"defined nowhere but a class of the builtins",
     {{"pkg/core.py", "class K(dict):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"defined nowhere but an exception group",
     {{"pkg/core.py", "class K(ExceptionGroup):\n    def run(self):\n        self.m()\n"}},
     ""},
    {"defined nowhere, with __getattr__",
     {{"pkg/core.py", "class K:\n    def __getattr__(self, name): pass\n    def run(self):\n        self.m()\n"}},
     ""},
    // Calls through a member that no annotation types.
    {"a member stored from a parameter without a type",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream, flag=None):\n        self.stream = stream\n"
       "    def run(self):\n        self.stream.m(1)\n"}},
     "nowhere"},
    {"a member of a base stored from a parameter without a type",
     {{"pkg/base.py", "class Root:\n    def __init__(self, stream):\n        self.stream = stream\n"},
      {"pkg/core.py", "from pkg.base import Root\nclass K(Root):\n    def run(self):\n        self.stream.m()\n"}},
     "nowhere"},
    {"a private string member of the class",
     {{"pkg/core.py", "class K:\n    __text = 'a {x}'\n    def run(self):\n        self.__text.m(x=1)\n"}},
     "nowhere"},
    {"an f-string member of the class",
     {{"pkg/core.py", "class K:\n    tmpl = f'{1}' 'b'\n    def run(self):\n        return self.tmpl.m()\n"}},
     "nowhere"},
    {"a dict display in a base's body",
     {{"pkg/core.py", "class Root:\n    table = {1: 2}\nclass K(Root):\n    def run(self):\n        self.table.m()\n"}},
     "nowhere"},
    {"a comprehension stored under a condition in a base's __init__",
     {{"pkg/core.py",
       "class Root:\n    def __init__(self):\n        if self:\n            self.items = [x for x in 'ab']\n"
       "class K(Root):\n    def run(self):\n        self.items.m()\n"}},
     "nowhere"},
    {"a tuple of literals stored in another method",
     {{"pkg/core.py",
       "class K:\n    def reset(self):\n        self.marks = (1, b'x', 2.5)\n    def run(self):\n        "
       "self.marks.m()\n"}},
     "nowhere"},
    {"a call of a class of the builtins stored",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, pairs):\n        self.table = dict(pairs)\n    def run(self):\n        "
       "self.table.m()\n"}},
     "nowhere"},
    {"a call of a name of the builtins that the module binds",
     {{"pkg/core.py",
       "from pkg.base import *\nclass K:\n    def __init__(self):\n        self.table = dict()\n"
       "    def run(self):\n        self.table.m()\n"},
      {"pkg/base.py", "def dict(): pass\n"}},
     ""},
    {"a call of a name of the builtins that the method binds",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, list):\n        self.items = list()\n    def run(self):\n        "
       "self.items.m()\n"}},
     ""},
    {"a call of a name of the builtins that the class body binds",
     {{"pkg/core.py", "class K:\n    str = len\n    tmpl = str(1)\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a private string member under the builtins' exceptions",
     {{"pkg/core.py",
       "class Failure(Exception):\n    pass\nclass K(Failure, ValueError):\n    _tmpl = 'x'\n"
       "    def run(self):\n        self._tmpl.m()\n"}},
     "nowhere"},
    {"a public member under an exception of the builtins that may declare it",
     {{"pkg/core.py", "class K(OSError):\n    tmpl = 'x'\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a public member under exceptions of the builtins that declare none",
     {{"pkg/core.py",
       "class Failure(LookupError):\n    pass\nclass K(Failure, UserWarning):\n    tmpl = 'x'\n"
       "    def run(self):\n        self.tmpl.m()\n"}},
     "nowhere"},
    {"a member that BaseException declares",
     {{"pkg/core.py", "class K(Exception):\n    args = 'x'\n    def run(self):\n        self.args.m()\n"}},
     ""},
    {"a member that a base of an exception of the builtins declares",
     {{"pkg/core.py", "class K(ModuleNotFoundError):\n    path = 'x'\n    def run(self):\n        self.path.m()\n"}},
     ""},
    {"a display stored and used by the same method",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, pairs):\n        self.items = []\n        for pair in pairs:\n"
       "            self.items.m(pair)\n"}},
     "nowhere"},
    {"a parameter stored and used by the same method",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream):\n        self.stream = stream\n        self.stream.m()\n"}},
     "nowhere"},
    {"a display stored in the class body and tested by the method",
     {{"pkg/core.py",
       "class K:\n    items = []\n    def run(self):\n        if self.items:\n            self.items.m()\n"}},
     ""},
    {"a display stored by one method and tested by the calling one",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items = []\n    def run(self):\n"
       "        if isinstance(self.items, K):\n            self.items.m()\n"}},
     ""},
    {"a display stored by a function nested in the method",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        def later():\n            self.items = []\n"
       "    def run(self):\n        self.items.m()\n"}},
     ""},
    {"a display stored with a type comment",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items = []  # type: K\n"
       "    def run(self):\n        self.items.m()\n"}},
     ""},
    {"a display stored with an annotation",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items: 'K' = []\n    def run(self):\n        "
       "self.items.m()\n"}},
     ""},
    {"a display stored in a class method",
     {{"pkg/core.py",
       "class K:\n    @classmethod\n    def setup(cls):\n        cls.items = []\n"
       "    def run(self):\n        self.items.m()\n"}},
     ""},
    {"a display stored beside a second target",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items = self.other = []\n    def run(self):\n        "
       "self.items.m()\n"}},
     ""},
    {"None stored",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items = None\n    def run(self):\n        self.items.m()\n"}},
     ""},
    {"a generator stored",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.items = (x for x in 'ab')\n    def run(self):\n        "
       "self.items.m()\n"}},
     ""},
    {"a parameter with a default",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream=None):\n        self.stream = stream\n"
       "    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a parameter with an annotation",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream: 'K'):\n        self.stream = stream\n"
       "    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a parameter used before the store",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream):\n        if isinstance(stream, K):\n"
       "            self.stream = stream\n    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a parameter a base's method of the name may type",
     {{"pkg/core.py",
       "class Root:\n    def setup(self, stream: 'Root'): pass\n"
       "class K(Root):\n    def setup(self, stream):\n        self.stream = stream\n"
       "    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a parameter typed by a comment",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream):\n        # type: (K) -> None\n        self.stream = stream\n"
       "    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a member typed by a comment",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream):\n        self.stream = stream  # type: K\n"
       "    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a string member typed by a comment",
     {{"pkg/core.py", "class K:\n    tmpl = 'x'  # type: K\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a member stored twice",
     {{"pkg/core.py",
       "class K:\n    def __init__(self, stream):\n        self.stream = stream\n"
       "    def close(self):\n        self.stream = None\n    def run(self):\n        self.stream.m()\n"}},
     ""},
    {"a member a base annotates",
     {{"pkg/core.py",
       "class Root:\n    tmpl: 'Root'\nclass K(Root):\n    tmpl = 'x'\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a string member under a base of the standard library",
     {{"pkg/core.py",
       "import collections\nclass K(collections.OrderedDict):\n    tmpl = 'x'\n"
       "    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a member the calling method narrows",
     {{"pkg/core.py",
       "class K:\n    tmpl = 'x'\n    def run(self):\n        if isinstance(self.tmpl, K):\n"
       "            self.tmpl.m()\n"}},
     ""},
    {"a member of a value the checker must infer",
     {{"pkg/core.py", "class K:\n    tmpl = dedent('x')\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
    {"a member through a class method",
     {{"pkg/core.py", "class K:\n    tmpl = 'x'\n    @classmethod\n    def run(cls):\n        cls.tmpl.m()\n"}},
     "nowhere"},
    {"a base's member through a class method, under an exception of the builtins",
     {{"pkg/core.py",
       "class Root(UserWarning):\n    MESSAGE = '{x}'\nclass K(Root):\n    @classmethod\n"
       "    def run(cls, x):\n        return print(cls.MESSAGE.m(x=x))\n"}},
     "nowhere"},
    {"a member stored in a method, through a class method",
     {{"pkg/core.py",
       "class K:\n    def __init__(self):\n        self.tmpl = 'x'\n    @classmethod\n"
       "    def run(cls):\n        cls.tmpl.m()\n"}},
     ""},
    {"a member through a class method, with abc.ABC",
     {{"pkg/core.py",
       "import abc\nclass K(abc.ABC):\n    tmpl = 'x'\n    @classmethod\n    def run(cls):\n        cls.tmpl.m()\n"}},
     ""},
    {"a member through a class method whose decorator the module binds",
     {{"pkg/core.py",
       "from pkg.base import *\nclass K:\n    tmpl = 'x'\n    @classmethod\n    def run(cls):\n        cls.tmpl.m()\n"},
      {"pkg/base.py", "def classmethod(f): return f\n"}},
     ""},
    {"a member through a class method with a second decorator",
     {{"pkg/core.py",
       "import functools\nclass K:\n    tmpl = 'x'\n    @classmethod\n    @functools.cache\n"
       "    def run(cls):\n        cls.tmpl.m()\n"}},
     ""},
    {"a private member of a base",
     {{"pkg/core.py", "class Root:\n    __tmpl = 'x'\nclass K(Root):\n    def run(self):\n        self.__tmpl.m()\n"}},
     ""},
    {"a member under __getattr__",
     {{"pkg/core.py",
       "class K:\n    tmpl = 'x'\n    def __getattr__(self, name): pass\n    def run(self):\n        self.tmpl.m()\n"}},
     ""},
};

// Runs each case from files on disk through the same index and collection that the other steps
// depend on, so a case also covers how imports are resolved. For `D(B, C)`, where B and C both
// derive from A, Python's order is D, B, C, A. B has no `m`, C has one, and so the expected class
// is C, where a depth-first search would have gone from B to A.
TEST(StaticDefinitions, SettlesWhatTheClassOrderDecides) {
  // The checks inside are of the kind that lets the test go on, so one run reports every case that
  // fails.
  for (const Case& c : kCases) {
    // A fresh tree for each case keeps the modules of one from being found by the next: a
    // `pkg/base.py` left behind could settle a call whose case expects its base to stay unknown.
    testing::TempTree tree;
    // The installed packages' directory, and the only search path given to the index.
    const fs::path site = tree.mkdir("site");
    // Makes `pkg` a regular package with no names of its own. It is written before the case's
    // files, so a case that lists `pkg/__init__.py` would replace it.
    tree.write("site/pkg/__init__.py", "");
    for (const auto& [path, text] : c.files) tree.write("site/" + path, text);
    // The library directory holds just what the cases need, so the results do not depend on the
    // Python installed on the machine. `os` is empty, which means that `from os import m` in a
    // class body binds a name whose definition cannot be found; those cases expect the call to be
    // left open. `abc` has no file here, yet cases that derive from `abc.ABC` still expect a
    // class.
    tree.write("lib/os.py", "");
    // A library class with a source of its own that declares no `m`. The cases that derive from it
    // expect no answer even so: a library base may bring in more than its body shows, here through
    // `dict`, so finding nothing in it does not prove that the calling class is the one to file
    // under.
    tree.write("lib/collections/__init__.py", "class OrderedDict(dict):\n    pass\n");
    // The class body declares no `_replace`, but a named tuple has that method at run time. The
    // case with `K(typing.NamedTuple, Root)` therefore must not pass over this base and settle on
    // Root, whose `_replace` comes later in the order.
    tree.write("lib/typing.py", "class NamedTuple:\n    pass\n");
    // Indexing starts from what this file imports, so a module is reached only through a chain of
    // imports from `pkg.core`. In the case that writes `pkg.base.Root` after importing just `pkg`
    // and `pkg.other`, the file of `pkg.base` exists, but no import names it, and the call is left
    // open.
    const fs::path app = tree.write("project/app.py", "import pkg.core\n");
    // The library directory is passed apart from the search paths, which lets the index tell a
    // library module from a module of the package.
    const ModuleIndex index = build_module_index({app}, {site}, tree.root() / "lib");
    // Gives both inputs of the steps below: the calls to settle, and the class table in which
    // their bases are looked up.
    const SelfCallScan scan = collect_self_calls(index);
    // Built from the index and the scan's table, which are declared before it and so are destroyed
    // after it at the end of each round. One object answers for the whole case.
    StaticDefinitions definitions(index, scan.table);
    // Counts the calls that were checked, because the loop below would pass without a single check
    // if nothing had been collected.
    size_t calls = 0;
    for (const SelfCall& call : scan.calls) {
      // These are the method names the cases put to the test; a case that calls another name has
      // to add it here, or its count stays at zero and the last check fails. The private name is
      // compared as it is written in the source, `__m`, and not in the form Python gives it inside
      // a class.
      if (call.method != "m" && call.method != "__m" && call.method != "__eq__" && call.method != "_replace") continue;
      ++calls;
      // Names a class only when the order of bases and the receiver are both certain. A receiver
      // that is annotated, typed by a comment, rebound or tested before the call gives nothing,
      // since the checker may then see another type. An attribute matters too: with `self.m =
      // print` in K and a method `m` in its base Root the call is left open, but when Root's
      // `self.m = m` is the only declaration of the name, the answer is Root. With no declaration
      // at all, `class K` alone is its own answer.
      const std::optional<model::SymbolRef> found = definitions.defining_class(call);
      // Says that a call on a member reaches no class that hooks could be filed under. After
      // `self.items = []` the member is a plain list, and after `self.stream = stream` from a
      // parameter without a type nothing is known of it, so both give "nowhere". A default of
      // None, an annotation, a type comment, a second store or a test of the member in the calling
      // method can change what the checker sees, and then the result is false and the call is
      // still asked.
      const bool nowhere = definitions.names_no_class(call);
      // The two answers exclude each other: a call is filed under a class or under none. This
      // needs a check of its own, because the comparison below looks at the class first and would
      // hide a second answer.
      EXPECT_FALSE(found && nowhere) << c.name;
      // Builds the text to compare from the first answer that applies. A class `Root` in
      // `pkg.base` becomes "pkg.base:Root"; without a class, a true second answer becomes
      // "nowhere"; with neither, the string is empty, which stands for a call that has to be sent
      // to the type checker.
      EXPECT_EQ(found ? found->module + ":" + found->name : nowhere ? "nowhere" : "", c.expected) << c.name;
    }
    // Each source holds exactly one call under test. Without this count, a case that expects the
    // empty string would also pass if the collector had missed its call. It shows as well that
    // collecting and settling are separate steps: the call in a nested function with its own
    // `self` is still collected, and it is StaticDefinitions that declines to place it.
    EXPECT_EQ(calls, 1u) << c.name;
  }
}

}  // namespace
}  // namespace brevant::environment
