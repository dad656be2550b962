/*
 * Builds one constant table of tools and answers lookups in it. Small helpers shorten the entries,
 * make_catalogue lists them in their fixed order, and tool_catalogue builds the table on first use
 * and hands out views of it. find_tool searches that same table, so its pointers and the spans
 * stay valid for the rest of the program. Two further functions turn a tool kind into its text and
 * a release descriptor into its source kind.
 */
#include "installer/catalogue.h"

#include <algorithm>
#include <array>

namespace tarnwick::installer {

namespace {

// The binary is given apart from the name because the two can differ: pyright is the tool,
// pyright-langserver the program looked for.
ToolSpec npm(std::string name, std::string binary, std::vector<std::string> packages) {
    return {std::move(name), std::move(binary), Npm{std::move(packages)}, {}};
}
ToolSpec release(std::string name, std::vector<std::string> launchers = {}) {
    // The copy has to come first, since the next line moves name into the spec.
    std::string binary = name;
    return {std::move(name), std::move(binary), Release{}, std::move(launchers)};
}
ToolSpec same(std::string name, InstallSource source) {
    std::string binary = name;
    return {std::move(name), std::move(binary), std::move(source), {}};
}

// installer.cpp decides whether two npm tools share a package by comparing the first entry of
// their packages, so a tool's own package must lead and typescript must follow it. The three
// vscode-* servers lead with the same package and so count as sharing it.
std::vector<ToolSpec> make_catalogue() {
    const std::string ts = "typescript@6";
    const std::string extracted = "vscode-langservers-extracted";
    return {
        release("taplo"),
        release("marksman"),
        release("stylua"),
        npm("typescript-language-server", "typescript-language-server", {"typescript-language-server", ts}),
        npm("vtsls", "vtsls", {"@vtsls/language-server"}),
        npm("vscode-json-language-server", "vscode-json-language-server", {extracted}),
        npm("vscode-css-language-server", "vscode-css-language-server", {extracted}),
        npm("vscode-html-language-server", "vscode-html-language-server", {extracted}),
        npm("pyright", "pyright-langserver", {"pyright"}),
        npm("bash-language-server", "bash-language-server", {"bash-language-server"}),
        npm("yaml-language-server", "yaml-language-server", {"yaml-language-server"}),
        npm("dockerfile-language-server", "docker-langserver", {"dockerfile-language-server-nodejs"}),
        npm("svelte-language-server", "svelteserver", {"svelte-language-server", ts}),
        npm("vue-language-server", "vue-language-server", {"@vue/language-server", ts}),
        npm("angular-language-server", "ngserver", {"@angular/language-server", ts}),
        npm("graphql-lsp", "graphql-lsp", {"graphql-language-service-cli"}),
        npm("intelephense", "intelephense", {"intelephense"}),
        npm("oxlint", "oxlint", {"oxlint"}),
        npm("oxfmt", "oxfmt", {"oxfmt"}),
        npm("prettier", "prettier", {"prettier"}),
        same("ruff", Pip{"ruff"}),
        {"python-lsp-server", "pylsp", Pip{"python-lsp-server"}, {}},
        {"basedpyright", "basedpyright-langserver", Pip{"basedpyright"}, {}},
        same("ty", Pip{"ty"}),
        same("pyrefly", Pip{"pyrefly"}),
        same("gopls", Go{"golang.org/x/tools/gopls"}),
        same("sqls", Go{"github.com/sqls-server/sqls"}),
        same("shfmt", Go{"mvdan.cc/sh/v3/cmd/shfmt"}),
        same("solargraph", Gem{"solargraph"}),
        same("ruby-lsp", Gem{"ruby-lsp"}),
        same("rubocop", Gem{"rubocop"}),
        same("rust-analyzer", Rustup{"rust-analyzer", true}),
        same("rustfmt", Rustup{"rustfmt", false}),
        same("csharp-ls", DotnetTool{"csharp-ls"}),
        same("fsautocomplete", DotnetTool{"fsautocomplete"}),
        release("clangd"),
        release("lua-language-server"),
        release("zls"),
        release("terraform-ls"),
        release("jdtls", {"jdtls.bat"}),
        release("kotlin-lsp", {"kotlin-lsp.sh", "kotlin-lsp.cmd"}),
        release("elixir-ls", {"language_server.sh", "language_server.bat"}),
        release("buf"),
        release("clojure-lsp"),
        release("texlab"),
        release("neocmakelsp"),
        release("lemminx", {"lemminx-osx-aarch_64", "lemminx-osx-x86_64", "lemminx-linux-x86_64",
                            "lemminx-linux-aarch_64", "lemminx-win32.exe"}),
        release("perlnavigator"),
        release("kotlin-language-server", {"kotlin-language-server.bat"}),
    };
}

}  // namespace

std::string_view tool_kind_name(ToolKind kind) {
    switch (kind) {
        case ToolKind::server:
            return "server";
        case ToolKind::formatter:
            return "formatter";
        // Falls to the last line, which also answers for a value outside the enum.
        case ToolKind::other:
            break;
    }
    return "other";
}

std::span<const ToolSpec> tool_catalogue() {
    // Built on the first call and not changed afterwards. The language runs this initialisation
    // once even when threads arrive together, so the workers of Installer::list read the table
    // without a lock.
    static const std::vector<ToolSpec> catalogue = make_catalogue();
    return catalogue;
}

// Compares the catalogue name exactly, case included, and not the binary: "pyright" is found,
// "pyright-langserver" gives null. The table keeps ownership of the result.
const ToolSpec* find_tool(std::string_view name) {
    auto all = tool_catalogue();
    auto it = std::ranges::find(all, name, &ToolSpec::name);
    return it == all.end() ? nullptr : &*it;
}

InstallSourceKind release_kind(const ReleaseSource& source) {
    return std::visit(
        [](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The branch is picked at compile time, and the last one takes whatever type is left:
            // a new alternative of ReleaseSource needs its own branch before it, or it is reported
            // as maven.
            if constexpr (std::is_same_v<S, GithubReleases>)
                return InstallSourceKind::github_releases;
            else if constexpr (std::is_same_v<S, Hashicorp>)
                return InstallSourceKind::hashicorp;
            else if constexpr (std::is_same_v<S, Eclipse>)
                return InstallSourceKind::eclipse;
            else if constexpr (std::is_same_v<S, OpenVsx>)
                return InstallSourceKind::open_vsx;
            else
                return InstallSourceKind::maven;
        },
        source);
}

}  // namespace tarnwick::installer
