// What a call tied to a fixed definition may reach instead at run time,
// beyond what the class order of the checked classes shows: an outside base
// earlier in the order, an attribute set on the instance, a class-wide
// `__getattribute__`, a class whose bases may be any class, a decorator that
// replaces the class, a subscript of the class that returns something else.
#pragma once
#include "fix/pass/call_site_rewriter.h"
#include "python/ast.h"
#include "records/fix_target.h"

namespace brevant::fix {

// Whether `call`, tied to `target`, may reach another definition at run time.
bool reach_may_differ(CallSiteRewriter& rewriter, const python::Call& call, const model::FixTarget& target);

}  // namespace brevant::fix
