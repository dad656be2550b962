// The base of the suites that build plugin components once (into a folder the whole suite shares)
// and run them on a fresh engine per test.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/temp_home.h"
#include "wasm/engine.h"
#include "wasm/fixture_components.h"

namespace tarnwick::wasm::fixtures {

inline const fs::path kSources = TARNWICK_SOURCE_DIR;
inline const fs::path kHostProgram = kSources / "resources/wasm-host";
inline const fs::path kWit = kSources / "resources/wit";

// The printing plugin of tests/plugins_runtime/fixtures/plugin.js, as FIXTURE "good", built by jco into
// `folder` as "good.wasm": it prints "activated <id>" when it starts and its "hello" answers
// "hello <argument>".
inline void build_printing_plugin(const fs::path& folder) {
    const fs::path fixtures = kSources / "tests/plugins_runtime/fixtures";
    const auto wit = staged_wit(fixtures,
                                {kWit / "valdrune-plugin", kSources / "tests/wasm/fixtures/wasi/cli.wit",
                                 kSources / "tests/wasm/fixtures/wasi/io.wit"},
                                folder / "wit");
    std::ifstream in(fixtures / "plugin.js", std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    const auto cut = body.find("\n// The engine has no");
    write_text(folder / "good.js", body.substr(0, cut) + "\nconst FIXTURE = \"good\";" + body.substr(cut));
    run_tool({(kHostProgram / "node_modules/.bin/jco").string(), "componentize",
              (folder / "good.js").string(), "--wit", wit.string(), "-n", "printing-plugin", "--backend",
              "qjs", "--backend-qjs-disable-async", "-o", (folder / "good.wasm").string()},
             folder);
}

// `Suite` names the suite, so each keeps its own folder of components.
template <class Suite>
class ComponentSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        auto started = Engine::start({.host_program = kHostProgram});
        ASSERT_TRUE(started) << started.error().message();
        engine_ = *started;
    }

    // The folder the suite's SetUpTestSuite builds into.
    static const fs::path& components() {
        if (!dir_) dir_ = new testing::TempDir();
        return dir_->path();
    }

    Component load(const char* name) {
        auto component = engine_->load_component(components() / name, cache_.path());
        EXPECT_TRUE(component) << component.error().message();
        return component.value_or(Component{});
    }

    static inline testing::TempDir* dir_ = nullptr;
    testing::TempDir cache_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace tarnwick::wasm::fixtures
