// The one rule for private Python names.
#include "support/private_name.h"

namespace brevant::support {

bool is_private_name(std::string_view name) {
  if (!name.starts_with('_')) return false;
  return !(name.starts_with("__") && name.ends_with("__"));
}

}  // namespace brevant::support
