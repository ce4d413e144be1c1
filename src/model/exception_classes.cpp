// BaseException's `__init__` stores the arguments it is given as `args`, and
// `__reduce__` hands `args` back to the class when the exception is copied,
// pickled or sent to another process. Only when every parameter reaches that
// `__init__` in order does the rebuilt call pass what the first call passed.
#include "model/exception_classes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "python/walker.h"

namespace brevant::model {
namespace {

using python::dyn_cast;

// Built-in exceptions whose names do not end in Error, Exception or Warning.
constexpr std::string_view kOtherExceptionNames[] = {
    "BaseException", "BaseExceptionGroup", "ExceptionGroup", "GeneratorExit", "KeyboardInterrupt",
    "SkipTest",      "StopAsyncIteration", "StopIteration",  "SystemExit",    "timeout",
};

// The match is on spelling and is case-sensitive, with lower-case `error` accepted too so that
// `socket.error` passes. A class that merely has such a name counts as an exception as well.
bool reads_as_exception(std::string_view name) {
  return name.ends_with("Error") || name.ends_with("error") || name.ends_with("Exception") ||
         name.ends_with("Warning") || std::ranges::find(kOtherExceptionNames, name) != std::end(kOtherExceptionNames);
}

bool names_exception(const python::Expr& base, const NameSet& exception_classes) {
  const python::Expr* expr = &base;
  // A subscripted base is judged by what is subscripted: `ExceptionGroup[ValueError]` is read as
  // `ExceptionGroup`.
  if (const auto* subscript = dyn_cast<python::Subscript>(expr)) expr = subscript->value;
  const std::optional<std::string> dotted = python::dotted_name(*expr);
  // A base that is no dotted name, such as a call, gives no name to judge and counts as no
  // exception.
  if (!dotted) return false;
  // The set is asked with the full dotted spelling, before the last component alone is judged:
  // `errors.Timeout` matches an entry `errors.Timeout`, not an entry `Timeout`.
  if (exception_classes.contains(*dotted)) return true;
  const size_t dot = dotted->rfind('.');
  return reads_as_exception(dot == std::string::npos ? std::string_view(*dotted)
                                                     : std::string_view(*dotted).substr(dot + 1));
}

bool is_plain_name(const python::Expr* e, std::string_view name) {
  const auto* n = dyn_cast<python::Name>(e);
  return n != nullptr && n->id == name;
}

// Whether an assignment target sets an attribute `args`.
bool sets_args(const python::Expr* target) {
  // The object before the dot is not looked at, so `other.args = x` counts as much as `self.args =
  // x`.
  if (const auto* attribute = dyn_cast<python::Attribute>(target)) return attribute->attr.text == "args";
  if (const auto* starred = dyn_cast<python::Starred>(target)) return sets_args(starred->value);
  python::List<python::Expr> elements;
  if (const auto* tuple = dyn_cast<python::Tuple>(target)) {
    elements = tuple->elts;
  } else if (const auto* list = dyn_cast<python::ListExpr>(target)) {
    elements = list->elts;
  }
  // Unpacking is followed to any depth, as in `(a, [self.args, b]) = value`. For any other kind of
  // target `elements` is still empty and the answer is false.
  return std::ranges::any_of(elements, [](const python::Expr* e) { return sets_args(e); });
}

// Finds any statement of a class that sets `args` on some object.
class ArgsAssignments final : public python::Visitor {
 public:
  bool found = false;

  void visit_stmt(const python::Stmt& stmt) override {
    if (const auto* assign = dyn_cast<python::Assign>(&stmt)) {
      found |= std::ranges::any_of(assign->targets, [](const python::Expr* t) { return sets_args(t); });
    } else if (const auto* aug = dyn_cast<python::AugAssign>(&stmt)) {
      found |= sets_args(aug->target);
    } else if (const auto* ann = dyn_cast<python::AnnAssign>(&stmt)) {
      found |= sets_args(ann->target);
    } else if (const auto* del = dyn_cast<python::Delete>(&stmt)) {
      // Deleting the attribute counts like setting it, since either way `args` no longer holds
      // what the base `__init__` stored.
      found |= std::ranges::any_of(del->targets, [](const python::Expr* t) { return sets_args(t); });
    } else if (const auto* loop = dyn_cast<python::For>(&stmt)) {
      found |= sets_args(loop->target);
    }
    python::walk_stmt(*this, stmt);
  }
};

// The calls of a base class's `__init__` in one `__init__` body, and whether
// each passes the parameters as they are.
class BaseInitCalls final : public python::Visitor {
 public:
  BaseInitCalls(const python::ClassDef& class_def, std::string_view receiver,
                const std::vector<std::string_view>& parameters, const KnownSymbols& known)
      : class_def_(class_def), receiver_(receiver), parameters_(parameters), known_(known) {}

  size_t calls = 0;
  bool all_pass_everything = true;

  // Whether the expression is such a call, counting it when it is.
  bool take(const python::Expr& expr) {
    const auto* call = dyn_cast<python::Call>(&expr);
    if (call == nullptr) return false;
    const auto* method = dyn_cast<python::Attribute>(call->func);
    if (method == nullptr || method->attr.text != "__init__") return false;
    size_t skip = 0;
    if (const auto* inner = dyn_cast<python::Call>(method->value)) {
      const auto* callee = dyn_cast<python::Name>(inner->func);
      // The receiver must be the result of calling `super` or one of its known other names;
      // `make().__init__(x)` is not counted.
      if (callee == nullptr || (callee->id != "super" && !known_.super_names.contains(callee->id))) return false;
    } else if (is_base(*method->value)) {
      // Called through the class, `__init__` takes the receiver explicitly, so the parameters
      // start at argument 1.
      skip = 1;
      // Without the receiver in first place the call is still one of a base `__init__`, so it is
      // counted and spoils the result instead of being ignored.
      if (call->args.empty() || !is_plain_name(call->args[0], receiver_)) {
        ++calls;
        all_pass_everything = false;
        return true;
      }
    } else {
      return false;
    }
    ++calls;
    // With parameters `code, msg`, `Base.__init__(self, code, msg)` has 3 arguments, 2 + 1, and
    // arguments 1 and 2 are compared with the names. `super().__init__(msg)` has 1 instead of 2
    // and fails. The size test also keeps the index below in range.
    bool passes = call->keywords.empty() && call->args.size() == parameters_.size() + skip;
    for (size_t i = 0; passes && i < parameters_.size(); ++i)
      passes = is_plain_name(call->args[i + skip], parameters_[i]);
    all_pass_everything &= passes;
    return true;
  }

  void visit_expr(const python::Expr& expr) override {
    // The result is dropped: a call found while walking must pass the parameters too, but does not
    // count as a statement of the body itself.
    take(expr);
    python::walk_expr(*this, expr);
  }

 private:
  bool is_base(const python::Expr& expr) const {
    const std::optional<std::string> dotted = python::dotted_name(expr);
    if (!dotted) return false;
    // Bases are compared as written, so `Base.__init__` does not match a base spelt `errors.Base`.
    return std::ranges::any_of(class_def_.bases, [&](const python::Expr* base) {
      const std::optional<std::string> written = python::dotted_name(*base);
      return written && *written == *dotted;
    });
  }

  const python::ClassDef& class_def_;
  std::string_view receiver_;
  const std::vector<std::string_view>& parameters_;
  const KnownSymbols& known_;
};

}  // namespace

// Looks at the direct bases alone. A class whose base has a name that does not read as an
// exception is recognised once that base is in `exception_classes`, so bases must be added before
// their subclasses are asked about.
bool is_exception_class(const python::ClassDef& class_def, const NameSet& exception_classes) {
  return std::ranges::any_of(class_def.bases,
                             [&](const python::Expr* base) { return names_exception(*base, exception_classes); });
}

bool init_args_carry_parameters(const python::ClassDef& class_def, const python::FunctionDef& init,
                                const KnownSymbols& known) {
  const python::Arguments& args = *init.args;
  // These parameters have no fixed place among the positional arguments that are compared one by
  // one.
  if (args.vararg != nullptr || args.kwarg != nullptr || !args.kwonlyargs.empty()) return false;
  std::vector<std::string_view> parameters;
  for (const python::Arg* a : args.posonlyargs) parameters.push_back(a->arg.text);
  for (const python::Arg* a : args.args) parameters.push_back(a->arg.text);
  // Without a receiver there is nothing to compare, and `front()` needs a non-empty vector.
  if (parameters.empty()) return false;
  const std::string_view receiver = parameters.front();
  parameters.erase(parameters.begin());

  BaseInitCalls calls(class_def, receiver, parameters, known);
  bool direct = false;
  for (const python::Stmt* stmt : init.body) {
    if (const auto* expr = dyn_cast<python::ExprStmt>(stmt); expr != nullptr && calls.take(*expr->value)) {
      direct = true;
      // `take` has already judged the call itself, so just its subexpressions are walked; visiting
      // it whole would count it twice.
      python::walk_expr(calls, *expr->value);
    } else {
      // A call under an `if` or inside an assignment is judged here, but leaves `direct` unset
      // because it may not run or is not a plain statement.
      calls.visit_stmt(*stmt);
    }
  }
  // `all_pass_everything` starts out true, so `direct` is what rejects an `__init__` that calls no
  // base. With the receiver as sole parameter, a bare `super().__init__()` passes.
  if (!direct || !calls.all_pass_everything) return false;

  ArgsAssignments assignments;
  for (const python::Stmt* stmt : class_def.body) {
    // A class-level `args` hides the attribute of BaseException. Its target is a plain name, which
    // `sets_args` does not match, so it is checked here; in a method the same name is just a local
    // variable.
    if (const auto* assign = dyn_cast<python::Assign>(stmt);
        assign != nullptr &&
        std::ranges::any_of(assign->targets, [](const python::Expr* t) { return is_plain_name(t, "args"); })) {
      return false;
    }
    if (const auto* ann = dyn_cast<python::AnnAssign>(stmt); ann != nullptr && is_plain_name(ann->target, "args")) {
      return false;
    }
    if (const auto* def = dyn_cast<python::FunctionDef>(stmt); def != nullptr && def->name.text == "args") return false;
    // Every method is searched, not just `__init__`, because `args` is read when the exception is
    // copied, possibly long after construction.
    assignments.visit_stmt(*stmt);
  }
  return !assignments.found;
}

}  // namespace brevant::model
