// The attribute-use scan is a plain walk of the whole module: any read of `x.name` may
// reach an override of `name`, whatever `x` is.
#include "environment/attribute_uses.h"

#include "python/walker.h"

namespace brevant::environment {

using namespace brevant::python;

namespace {

std::optional<std::string_view> constant_text(const Expr* expr) {
  const auto* constant = dyn_cast<Constant>(expr);
  if (constant == nullptr || constant->value.kind != ConstantKind::Str) return std::nullopt;
  return constant->value.text;
}

std::string_view callee_name(const Call& call) {
  if (const auto* name = dyn_cast<Name>(call.func)) return name->id;
  if (const auto* attribute = dyn_cast<Attribute>(call.func)) return attribute->attr.text;
  return {};
}

class AttributeUses : public Visitor {
 public:
  AttributeUses(const std::set<uint64_t>& excluded, std::set<std::string>& out) : excluded_(excluded), out_(out) {}

  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr);
        attribute != nullptr && attribute->ctx == ExprContext::Load) {
      const uint64_t end = attribute->range.end;
      const uint64_t start = end >= attribute->attr.text.size() ? end - attribute->attr.text.size() : 0;
      if (!excluded_.contains(start)) out_.emplace(attribute->attr.text);
    } else if (const auto* call = dyn_cast<Call>(&expr)) {
      std::string_view callee = callee_name(*call);
      const size_t at = callee == "methodcaller" ? 0 : 1;
      if ((callee == "getattr" || callee == "hasattr" || callee == "methodcaller") && call->args.size() > at) {
        if (auto text = constant_text(call->args[at])) out_.emplace(*text);
      }
    }
    walk_expr(*this, expr);
  }

 private:
  const std::set<uint64_t>& excluded_;
  std::set<std::string>& out_;
};

class ComputedGetattr : public Visitor {
 public:
  explicit ComputedGetattr(std::string_view self_name) : self_name_(self_name) {}
  bool found = false;

  void visit_expr(const Expr& expr) override {
    if (const auto* call = dyn_cast<Call>(&expr); call != nullptr && call->args.size() >= 2) {
      const auto* callee = dyn_cast<Name>(call->func);
      const auto* receiver = dyn_cast<Name>(call->args[0]);
      if (callee != nullptr && callee->id == "getattr" && receiver != nullptr && receiver->id == self_name_ &&
          !constant_text(call->args[1])) {
        found = true;
      }
    }
    if (!found) walk_expr(*this, expr);
  }

 private:
  std::string_view self_name_;
};

bool is_sys_modules_item(const Expr* target) {
  const auto* subscript = dyn_cast<Subscript>(target);
  if (subscript == nullptr) return false;
  const auto* attribute = dyn_cast<Attribute>(subscript->value);
  return attribute != nullptr && attribute->attr.text == "modules" && isa<Name>(attribute->value) &&
         dyn_cast<Name>(attribute->value)->id == "sys";
}

void add_target_names(const Expr* target, ModuleLevelFacts& out) {
  if (const auto* name = dyn_cast<Name>(target)) {
    out.assigned.emplace(name->id);
  } else if (const auto* tuple = dyn_cast<Tuple>(target)) {
    for (const Expr* element : tuple->elts) add_target_names(element, out);
  } else if (const auto* list = dyn_cast<ListExpr>(target)) {
    for (const Expr* element : list->elts) add_target_names(element, out);
  } else if (const auto* starred = dyn_cast<Starred>(target)) {
    add_target_names(starred->value, out);
  } else if (is_sys_modules_item(target)) {
    out.dynamic = true;
  }
}

// Top-level statements and the bodies of top-level `if` and `try` statements, where
// modules choose their implementation.
void read_module_level(List<Stmt> statements, ModuleLevelFacts& out) {
  for (const Stmt* stmt : statements) {
    if (const auto* assign = dyn_cast<Assign>(stmt)) {
      for (const Expr* target : assign->targets) add_target_names(target, out);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(stmt)) {
      if (annotated->value != nullptr) add_target_names(annotated->target, out);
    } else if (const auto* function = dyn_cast<FunctionDef>(stmt)) {
      out.assigned.emplace(function->name.text);
      if (function->name.text == "__getattr__") out.dynamic = true;
    } else if (const auto* branch = dyn_cast<If>(stmt)) {
      read_module_level(branch->body, out);
      read_module_level(branch->orelse, out);
    } else if (const auto* attempt = dyn_cast<Try>(stmt)) {
      read_module_level(attempt->body, out);
      for (const ExceptHandler* handler : attempt->handlers) read_module_level(handler->body, out);
      read_module_level(attempt->orelse, out);
      read_module_level(attempt->finalbody, out);
    }
  }
}

}  // namespace

std::set<std::string> attribute_uses(List<Stmt> statements, const std::set<uint64_t>& excluded) {
  std::set<std::string> out;
  AttributeUses visitor(excluded, out);
  visitor.visit_body(statements);
  return out;
}

bool calls_computed_getattr(List<Stmt> statements, std::string_view self_name) {
  ComputedGetattr visitor(self_name);
  visitor.visit_body(statements);
  return visitor.found;
}

ModuleLevelFacts module_level_facts(List<Stmt> statements) {
  ModuleLevelFacts out;
  read_module_level(statements, out);
  return out;
}

std::string describe_base(const Expr& base) {
  if (auto dotted = dotted_name(base)) return *dotted;
  if (const auto* call = dyn_cast<Call>(&base)) {
    if (auto dotted = dotted_name(*call->func)) return *dotted + "(...)";
  }
  return "a computed expression";
}

}  // namespace brevant::environment
