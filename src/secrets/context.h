// The secret commands need nothing of the shared state: the store is process-wide and the rows live
// in the machine preferences.
#pragma once

namespace tarnwick::secrets {

struct Context {};

}  // namespace tarnwick::secrets
