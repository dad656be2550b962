#include "runconfig/detect.h"

namespace tarnwick::runconfig {

std::vector<RunConfig> detect_run_configs(const fs::path&) { return {}; }

}  // namespace tarnwick::runconfig
