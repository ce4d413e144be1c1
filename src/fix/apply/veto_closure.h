// Closing a set of kept defaults under the rules that keep defaults
// together: what a refused call or an unfixed file keeps pulls in the rest.
#pragma once
#include <set>
#include <vector>

#include "fix/fix_records.h"
#include "records/fix_target.h"

namespace brevant::fix {

// Adds to `vetoed` everything the rules imply, until nothing changes.
void close_vetoes(const std::vector<VetoRule>& rules, std::set<model::DefaultKey>& vetoed);

}  // namespace brevant::fix
