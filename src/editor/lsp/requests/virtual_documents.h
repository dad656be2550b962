// Documents that exist only on a server: the text behind a URI of a server's own scheme, a Java
// class file's contents, and the source file that belongs to a class file, found through jdtls.
#pragma once

#include <optional>
#include <string>

#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

struct VirtualDocument {
    std::string uri;
    std::string text;
    std::string language_id;
    std::string title;
    std::optional<std::string> description;
    bool decompiled = false;
};
nlohmann::ordered_json to_json(const VirtualDocument& document);

// Whether the text is a Java decompiler's output, by the banner among its first comment lines.
bool is_decompiled_source(std::string_view text);
// The class file URI inside a "jdt://contents/…?=file:…class" URI.
std::optional<std::string> embedded_class_file_uri(std::string_view uri);
std::string virtual_document_title(std::string_view uri, bool decompiled);
std::optional<std::string> virtual_document_description(std::string_view uri);
// The package of Java source text as a relative folder ("a/b"); none for a line that is not a
// dotted Java name.
std::optional<std::string> package_path(std::string_view text);

// The files its servers' answers named for a thread (a library header a definition lies in, say):
// outside the thread's roots, the only files doc_open_virtual opens from a file URI. The latest
// 10,000 a thread are kept.
void remember_named_files(const std::string& thread_id, const nlohmann::json& value);
std::vector<fs::path> named_files(const std::string& thread_id);

Result<VirtualDocument> virtual_document(LspManager& manager, const std::string& thread_id,
                                         const std::string& uri);
// The source file of a class file under jdtls's source folders, else a "jdt://contents/" URI
// whose contents jdtls gives.
Result<std::string> resolve_class_file(LspManager& manager, const std::string& thread_id,
                                       const fs::path& path);

}  // namespace tarnwick::editor::lsp
