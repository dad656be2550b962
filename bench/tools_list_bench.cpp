// A cold tools list (a fresh installer, so nothing cached) with every catalogue tool present as a
// stand-in program on the PATH, each answering "--version", beside a shell loop that runs the same
// probes one after another. Target: the list takes at most 0.3 times the loop. Also the time from
// a cancel to the end of an install whose command sleeps (target: 100 ms).
//
//   tools_list_bench [--runs R]
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "installer/installer.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::count_option(argc, argv, "--runs", 7);
    bench::Scratch scratch;
    const auto bin = scratch.path() / "bin";
    fs::create_directories(bin);
    std::string loop;
    for (const auto& tool : installer::tool_catalogue()) {
        if (fs::exists(bin / tool.binary)) continue;
        bench::shell_program(bin / tool.binary, "echo \"" + tool.binary + " 1.2.3\"\n");
        loop += "'" + (bin / tool.binary).string() + "' --version >/dev/null\n";
    }
    for (const char* manager : {"npm", "python3", "go", "gem", "rustup", "dotnet"})
        if (!fs::exists(bin / manager)) bench::shell_program(bin / manager, "echo \"$0 1.0.0\"\n");
    bench::shell_program(bin / "sleepy-go", "sleep 600\n");
    const std::string path = bin.string() + ":/usr/bin:/bin";

    std::vector<double> listed, looped, cancels;
    for (int r = 0; r < runs; ++r) {
        installer::InstallerOptions options;
        options.tools_folder = scratch.path() / "tools";
        options.path_value = path;
        options.os = "linux";
        installer::Installer cold(options);
        std::size_t installed = 0;
        listed.push_back(bench::time_ms([&] {
            for (const auto& info : cold.list()) installed += info.installed;
        }));
        if (installed != installer::tool_catalogue().size()) {
            std::fprintf(stderr, "only %zu tools were found\n", installed);
            return 1;
        }
        looped.push_back(bench::time_ms([&] {
            (void)platform::run_and_capture({.argv = {"sh", "-c", loop}});
        }));

        // The cancel: a go whose install sleeps, cancelled once it runs.
        fs::copy_file(bin / "sleepy-go", scratch.path() / "go", fs::copy_options::overwrite_existing);
        options.path_value = scratch.path().string() + ":" + path;
        installer::Installer cancelling(options);
        std::atomic<bool> running{false};
        std::chrono::steady_clock::time_point asked;
        std::thread install([&] {
            ignore_failure(cancelling.install("gopls", "bench",
                                              [&](const installer::InstallEvent& e) {
                                                  if (e.kind == installer::InstallEvent::Kind::step)
                                                      running = true;
                                              }),
                           "the install is cancelled on purpose; only the time of the cancel is measured");
        });
        while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        asked = std::chrono::steady_clock::now();
        cancelling.cancel("bench");
        install.join();
        cancels.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    }
    const double list_ms = bench::median_ms(listed), loop_ms = bench::median_ms(looped);
    std::printf(
        "tools_list cold, %zu tools: %.1f ms; shell loop of the same probes: %.1f ms; ratio %.2f "
        "(target <= 0.30)\n",
        installer::tool_catalogue().size(), list_ms, loop_ms, list_ms / loop_ms);
    const double cancel_ms = bench::median_ms(cancels);
    std::printf("cancel of a sleeping install: median %.1f ms, worst %.1f ms (target <= 100, ratio %.2f)\n",
                cancel_ms, bench::percentile(cancels, 1.0), cancel_ms / 100);
    std::printf("load: %s\n", bench::load_average().c_str());
    return 0;
}
