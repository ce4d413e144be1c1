// Display widths from utf8proc's tables.
#include "support/display_width.h"

#include <utf8proc.h>

namespace brevant::support {

uint32_t display_width(char32_t value) {
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(value));
  return width < 0 ? 0 : static_cast<uint32_t>(width);
}

}  // namespace brevant::support
