#include "installer/install_error.h"

namespace tarnwick::installer {

std::string InstallError::text() const {
    if (kind == InstallErrorKind::Archive) return "the archive could not be unpacked: " + detail;
    return detail;
}

}  // namespace tarnwick::installer
