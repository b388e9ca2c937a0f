#include "capture/CodeHooks.h"

namespace hj::capture {

void restoreAllHooks() {}

} // namespace hj::capture
