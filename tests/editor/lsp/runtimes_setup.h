// What the runtime suites that start real or stand-in servers share: one language and its servers,
// and a manager's options over one root and its open document.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/lsp/manager.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {

inline std::shared_ptr<languages::LanguageRegistry> one_language_registry(
    std::string id, std::string extension, std::vector<languages::LanguageServerConfig> servers) {
    languages::LanguageConfig language;
    language.id = id;
    language.name = std::move(id);
    language.extensions = {std::move(extension)};
    language.language_servers = std::move(servers);
    return std::make_shared<languages::LanguageRegistry>(std::vector{language});
}

inline languages::LanguageServerConfig server_entry(std::string name, std::string command) {
    languages::LanguageServerConfig entry;
    entry.name = std::move(name);
    entry.command = std::move(command);
    return entry;
}

// Our PATH, the root as the thread's only one, `doc` its one document, the project trusted or not.
inline LspManagerOptions one_root_options(std::shared_ptr<const languages::LanguageRegistry> registry,
                                          const fs::path& root, const DocumentInfo& doc, bool trusted) {
    LspManagerOptions options;
    options.paths.path_value = std::getenv("PATH") ? std::getenv("PATH") : "";
    options.languages = std::move(registry);
    options.editor.thread_roots = [root](const std::string&) { return std::vector<fs::path>{root}; };
    options.editor.document = [doc](DocId id) -> std::optional<DocumentInfo> {
        return id == doc.id ? std::optional(doc) : std::nullopt;
    };
    options.trusted = [trusted](const fs::path&) { return trusted; };
    return options;
}

// A JDK 21 of files under `folder` ("jdk-21"), enough for jdtls's launch to take it.
inline fs::path jdk21_of_files(const fs::path& folder) {
    const fs::path jdk = folder / "jdk-21";
    testing::write_file(
        jdk / "release",
        "JAVA_VERSION=\"21.0.2\"\nMODULES=\"java.base jdk.compiler jdk.jdi jdk.unsupported\"\n");
    testing::write_file(jdk / "bin" / "java", "#!/bin/sh\n");
    testing::write_file(jdk / "bin" / "javac", "#!/bin/sh\n");
    return jdk;
}

}  // namespace tarnwick::editor::lsp
