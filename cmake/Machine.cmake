# Keeping the machine awake: GDBus (gio) asks logind for an inhibitor on the system bus (platform/power).
# Included from src/CMakeLists.txt once the platform library exists.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
# PUBLIC: the tests talk D-Bus themselves to stand in for logind.
target_link_libraries(tarnwick_platform PUBLIC PkgConfig::GIO_UNIX)
