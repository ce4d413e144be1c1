// --fix: every rewritten file is replaced atomically, and the set of them as
// a whole. All temporary files are written and flushed to disk first, and
// every target is checked and its original kept under a second name; only
// then are they renamed over their targets. A failing rename puts back the
// targets already replaced, so a failed run leaves every checked file as it
// was; only a crash part way can leave some files new and some old, each
// whole.
#pragma once
#include <functional>

#include "fix/apply/edit_apply.h"
#include "support/result.h"

namespace brevant::fix {

// Writes every entry's new text over its file (the canonical path, so a
// symbolic link keeps pointing at the replaced file), keeping the file's
// byte-order mark and permission bits. A file whose content is no longer the
// text its edits were applied to is not written: the run fails with a message
// naming it. Any failure removes every temporary file and kept original and
// leaves every target as it was.
Status write_rewrites(const Rewrites& rewritten);

// As above, calling `before_replacing` with each target just before it is
// replaced: tests make a replacement fail part way with it.
Status write_rewrites(const Rewrites& rewritten,
                      const std::function<void(const std::filesystem::path&)>& before_replacing);

}  // namespace brevant::fix
