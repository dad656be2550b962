# Every dependency comes from a Debian package (scripts/deps installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
# The in-process git repository reader of the version-control layer.
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2>=1.5)
# Linear-time regular expressions for the commit log's text filter.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# The character-encoding converter of the version-control texts, and Unicode case folding.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
