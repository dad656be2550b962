# The async runtime and the credential store.
# Included from src/CMakeLists.txt once tarnwick_core exists.

# Standalone Asio is header-only (libasio-dev).
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
target_include_directories(tarnwick_core SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_compile_definitions(tarnwick_core PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The OS credential store: libsecret over the session bus.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tarnwick_core PRIVATE PkgConfig::LIBSECRET)
