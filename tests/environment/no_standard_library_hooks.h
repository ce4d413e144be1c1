// What a hook collection adds when it has no interpreter to ask (the fixtures' virtual
// environments have none): every method of a standard-library class keeps its defaults.
#pragma once

#include "environment/installed_hooks.h"
#include "records/hook_map.h"

namespace brevant::environment {

inline const model::MethodHooks kNoStandardLibraryHooks{
    {model::kEveryMethod, model::HookMethod{.calls = {}, .builtin = false, .kept = kNoStandardLibraryReason}}};

}  // namespace brevant::environment
