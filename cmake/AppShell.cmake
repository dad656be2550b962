# The async runtime, the credential store and the loopback window shell.
# Included from src/CMakeLists.txt once tarnwick_core exists.

# Standalone Asio is header-only (libasio-dev).
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
target_include_directories(tarnwick_core SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_compile_definitions(tarnwick_core PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The OS credential store: libsecret over the session bus.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tarnwick_core PRIVATE PkgConfig::LIBSECRET)

# The loopback HTTP back end of the window shell (cpp-httplib), kept out of the core.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
file(GLOB TARNWICK_SHELL_HTTP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/http/*.cpp)
add_library(tarnwick_shell_http STATIC ${TARNWICK_SHELL_HTTP_SOURCES})
# PUBLIC: whoever includes httplib.h needs the same feature macros as the compiled library.
target_link_libraries(tarnwick_shell_http PUBLIC tarnwick_core PkgConfig::CPP_HTTPLIB)
tarnwick_warnings(tarnwick_shell_http)
