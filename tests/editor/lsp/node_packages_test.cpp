/*
 * Checks how the package folder behind a launcher program is found, using real files, shims and
 * links laid out in a temporary directory. The first test builds its layouts block by block,
 * adding a case to one table for each program, and looks them all up in a single loop at the end.
 * Since all layouts exist together during the lookups, they stand in separate subfolders so that
 * none can satisfy another's case. The second test needs no files: it checks on bare strings how
 * the folder variable at the start of a shim's path is taken off.
 */
#include <gtest/gtest.h>

#include "editor/lsp/tools.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

constexpr std::string_view kVue = "@vue/language-server";

// A package folder: its package.json and the program it ships.
fs::path make_package(const fs::path& folder) {
    testing::write_file(folder / "package.json", "{\"name\":\"@vue/language-server\"}\n");
    testing::write_file(folder / "bin" / "vue-language-server.js", "#!/usr/bin/env node\n");
    return folder;
}

TEST(LspNodePackages, FolderLayoutsAndShims) {
    testing::TempDir dir;
    const fs::path d = dir.path();
    struct Case {
        std::string name;
        fs::path program;
        // Empty when no package may be found for the program.
        std::optional<fs::path> package;
    };
    std::vector<Case> cases;

    // npm's prefix folder on Windows: the shims beside prefix/node_modules.
    {
        auto package = make_package(d / "prefix" / "node_modules" / "@vue" / "language-server");
        // The shim holds nothing but its first line, so the package can be found only from where
        // the shim lies.
        testing::write_file(d / "prefix" / "vue-language-server", "#!/bin/sh\n");
        cases.push_back({"beside node_modules", d / "prefix" / "vue-language-server", package});
    }
    // A project's node_modules/.bin.
    {
        auto package = make_package(d / "project" / "node_modules" / "@vue" / "language-server");
        testing::write_file(d / "project" / "node_modules" / ".bin" / "vue-language-server", "#!/bin/sh\n");
        cases.push_back({"in node_modules/.bin",
                         d / "project" / "node_modules" / ".bin" / "vue-language-server", package});
    }
    // A link that leads into the package itself.
    {
        auto package = make_package(d / "store" / "@vue" / "language-server");
        fs::create_directories(d / "links");
        // The store folder is not called node_modules and nothing lies beside the link, so only
        // the link's target leads to the package, two folders above the script.
        fs::create_symlink(package / "bin" / "vue-language-server.js", d / "links" / "vue-language-server");
        cases.push_back({"a link into the package", d / "links" / "vue-language-server", package});
    }
    // npm's prefix folder here: prefix/bin and prefix/lib/node_modules.
    {
        auto package = make_package(d / "usr" / "lib" / "node_modules" / "@vue" / "language-server");
        testing::write_file(d / "usr" / "bin" / "vue-language-server", "#!/bin/sh\n");
        cases.push_back({"prefix/bin and prefix/lib", d / "usr" / "bin" / "vue-language-server", package});
    }
    // The tools installer's image folder.
    {
        // The package's name occurs twice in this path; the expected folder is the inner one,
        // below node_modules.
        auto package = make_package(d / "tools" / "tools" / "image" / "packages" / "@vue" /
                                    "language-server" / "node_modules" / "@vue" / "language-server");
        testing::write_file(d / "tools" / "bin" / "vue-language-server", "#!/bin/sh\n");
        cases.push_back({"the tools image", d / "tools" / "bin" / "vue-language-server", package});
    }
    // A Windows command shim whose quoted path starts at %dp0% and goes on with backslashes.
    {
        auto package = make_package(d / "vendor" / "deep" / "node_modules" / "@vue" / "language-server");
        // With %dp0% as d/cmd, the path climbs to d and goes down through vendor/deep. The first
        // quoted string, "%_prog%", starts with another variable and must not be taken for the
        // path.
        testing::write_file(
            d / "cmd" / "vue-language-server.cmd",
            "@ECHO off\r\nSETLOCAL\r\nSET \"_prog=node\"\r\n"
            "\"%_prog%\"  \"%dp0%\\..\\vendor\\deep\\node_modules\\@vue\\language-server\\bin\\"
            "vue-language-server.js\" %*\r\n");
        cases.push_back({"a cmd shim", d / "cmd" / "vue-language-server.cmd", package});
    }
    // npm's sh shim: "$basedir/…", and a shim read through a link to it (its own folder is a base).
    {
        auto package = make_package(d / "share" / "lsp" / "node_modules" / "@vue" / "language-server");
        // Here $basedir is d/sh, so the path leads to d/share/lsp. The bin/x.js it names is never
        // created: the package folder is found without it.
        testing::write_file(
            d / "sh" / "vue-language-server",
            "#!/bin/sh\nbasedir=$(dirname \"$(echo \"$0\" | sed -e 's,\\\\,/,g')\")\n"
            "exec node  \"$basedir/../share/lsp/node_modules/@vue/language-server/bin/x.js\" \"$@\"\n");
        cases.push_back({"an sh shim", d / "sh" / "vue-language-server", package});
        fs::create_directories(d / "elsewhere" / "bin");
        // Taken from the link's own folder the path would lead to d/elsewhere/share, which does
        // not exist; only the folder of the link's target gives the package.
        fs::create_symlink(d / "sh" / "vue-language-server", d / "elsewhere" / "bin" / "vls");
        cases.push_back({"a link to an sh shim", d / "elsewhere" / "bin" / "vls", package});
    }
    // An absolute path in a shim without a folder variable, and a relative one.
    {
        auto package = make_package(d / "opt" / "node_modules" / "@vue" / "language-server");
        testing::write_file(d / "abs" / "vls",
                            "#!/bin/sh\nexec node " + package.string() + "/bin/x.js \"$@\"\n");
        cases.push_back({"an absolute path", d / "abs" / "vls", package});
        // From d/rel this path would reach the existing package in d/opt, so the empty result
        // comes from the missing variable and not from a missing folder.
        testing::write_file(d / "rel" / "vls",
                            "#!/bin/sh\nexec node ../opt/node_modules/@vue/language-server/x.js\n");
        cases.push_back({"a relative path without a variable", d / "rel" / "vls", std::nullopt});
    }
    // A longer package name is not the package.
    {
        // make_package writes the shorter name into package.json here too, so a matching name in
        // that file is not enough: the folder's name has to match to its end.
        make_package(d / "extra" / "node_modules" / "@vue" / "language-server-extra");
        testing::write_file(
            d / "extra" / "bin" / "vls",
            "#!/bin/sh\nexec node \"$basedir/../node_modules/@vue/language-server-extra/x.js\"\n");
        cases.push_back({"a longer name", d / "extra" / "bin" / "vls", std::nullopt});
    }
    // A shim past 64 KiB is not read.
    {
        make_package(d / "big" / "pkg" / "node_modules" / "@vue" / "language-server");
        // No folder layout leads from d/big to pkg/node_modules, so the package is found only by
        // reading the shim.
        std::string shim = "#!/bin/sh\nexec node \"$basedir/pkg/node_modules/@vue/language-server/x.js\"\n";
        testing::write_file(d / "big" / "small", shim);
        cases.push_back({"a small shim", d / "big" / "small",
                         d / "big" / "pkg" / "node_modules" / "@vue" / "language-server"});
        // The same path stands at the front of this file as well; only the padding behind it,
        // which takes the file over 65536 bytes, changes the result.
        testing::write_file(d / "big" / "large", shim + "# " + std::string(65536, 'x') + "\n");
        cases.push_back({"a shim past 64 KiB", d / "big" / "large", std::nullopt});
    }
    cases.push_back({"a program that does not exist", d / "nowhere" / "vls", std::nullopt});
    // A bare name has no parent folder to start a search from.
    cases.push_back({"no folder", "vls", std::nullopt});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_node_package(c.program, kVue);
        // Stops the test on a mismatch, because the comparison below reads c.package whenever
        // something was found.
        ASSERT_EQ(found.has_value(), c.package.has_value()) << (found ? found->string() : "");
        if (found) {
            // Compares the folders on disk and not their spelling, so a result that still holds
            // ".." or passes through a link is accepted.
            EXPECT_TRUE(fs::equivalent(*found, *c.package)) << found->string();
        }
    }
}

TEST(LspNodePackages, StripBasedirVariable) {
    struct Case {
        std::string_view text;
        // What follows the variable. An empty rest means the text was the variable alone; nullopt
        // means it does not start with one.
        std::optional<std::string_view> rest;
    };
    // An unbraced name must end where a shell would end it: "-" cannot be part of a name, so
    // "$basedir-x" leaves "-x", while "$basedirx" and "$basedir9" are other variables. The longer
    // names must be matched whole, or "$basedir_abs/x" would leave "_abs/x".
    for (auto [text, rest] : std::initializer_list<Case>{{"$basedir/x", "/x"},
                                                         {"${basedir}/x", "/x"},
                                                         {"$basedir_abs/x", "/x"},
                                                         {"${basedir_abs}x", "x"},
                                                         {"$basedir_win\\x", "\\x"},
                                                         {"${basedir_win}", ""},
                                                         {"%~dp0\\x", "\\x"},
                                                         {"%dp0%x", "x"},
                                                         {"$basedir", ""},
                                                         {"$basedir-x", "-x"},
                                                         {"$basedirx", std::nullopt},
                                                         {"$basedir_absx", std::nullopt},
                                                         {"$basedir9", std::nullopt},
                                                         {"x$basedir", std::nullopt},
                                                         {"", std::nullopt}}) {
        EXPECT_EQ(strip_basedir_variable(text), rest) << text;
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp
