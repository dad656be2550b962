# The async runtime, the credential store and the loopback window shell.
# Included from src/CMakeLists.txt once the core, platform and shell libraries exist.

# Standalone Asio is header-only (libasio-dev); the runtime (core) uses it.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
target_include_directories(tarnwick_core SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_compile_definitions(tarnwick_core PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The OS credential store: libsecret over the session bus.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tarnwick_platform PRIVATE PkgConfig::LIBSECRET)

# The loopback HTTP back end of the window shell (its own server on Asio), a library of its own beside
# the assembly; the tests that drive it are cpp-httplib clients. No precompiled header: httplib's
# feature macros are its own. The server is compiled
# apart from a batch: its Impl holds types of the file's anonymous namespace, which GCC takes for
# an ODR hazard (-Wsubobject-linkage) in a file included from another.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
tarnwick_library(shell/http DEPS core shell NO_PCH APART loopback_shell.cpp)
# PUBLIC: the tests that link it include httplib.h with the same feature macros.
target_link_libraries(tarnwick_shell_http PUBLIC PkgConfig::CPP_HTTPLIB)
