// The coordination rule: agents of a project whose work lives on the stellwort server must not write
// to it (tasks, runs, specification versions and the worker cycle are the workbench's and the
// repository's CI's). The same text is answered to the page for the thread prompt and written into a
// file per run that a run's agent is handed at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick::profiles {

// One line, no final line break; the backquotes around `stellwort_` belong to it.
inline constexpr std::string_view kStellwortRule =
    "Este proyecto coordina su trabajo en un servidor stellwort, y esta sesión no escribe en él. Crear "
    "tareas y corridas, registrar versiones de las especificaciones y el ciclo de worker (registrarse, "
    "reclamar, renovar, soltar y entregar trabajo) los hacen la aplicación y la CI del repositorio. Si algo "
    "de lo que te piden exige escribir en el servidor, no lo hagas: dilo y sigue con lo demás. Para leer el "
    "servidor, usa las herramientas `stellwort_` del servidor MCP de tarnwick; no abras los ficheros de "
    "token ni llames al servidor por tu cuenta.";

// Whether the project that lists the thread declares the residence `stellwort` in its root's
// `topology.yaml`. Every doubt (no project, no state, no or an unreadable file) answers false.
bool thread_uses_stellwort(std::string_view thread_id);

// The rule, for a thread that uses the server; none otherwise.
std::optional<std::string_view> stellwort_rule_for(std::string_view thread_id);

// <data>/stellwort-rule/<thread>/run-<run>.md holding the rule, written afresh; none for a thread
// that does not use the server, and none when it cannot be written (the first such failure of the
// process is logged, without its cause: the agent starts without the rule).
std::optional<std::filesystem::path> write_stellwort_rule_file(std::string_view thread_id, std::uint64_t run);

}  // namespace tarnwick::profiles
