// --fix: every rewritten file is replaced atomically. All temporary files are
// written and flushed to disk first; only then are they renamed over their
// targets, so a failure while preparing leaves every checked file untouched.
#pragma once
#include "fix/edit_apply.h"
#include "support/result.h"

namespace brevant::fix {

// Writes every entry's new text over its file (the canonical path, so a
// symbolic link keeps pointing at the replaced file), keeping the file's
// byte-order mark and permission bits. A file whose content is no longer the
// text its edits were applied to is not written: the run fails with a message
// naming it. Before the renames any failure removes every temporary file and
// changes nothing; a failing rename leaves the files replaced before it.
Status write_rewrites(const Rewrites& rewritten);

}  // namespace brevant::fix
