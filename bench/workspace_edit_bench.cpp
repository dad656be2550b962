// A rename over 2,000 files as one workspace edit: prepared, applied (every file's earlier content
// kept in the local history first) and undone, beside `git apply` and `git apply -R` of the same
// change as a patch. Prints the medians and their ratio; the target is at most 2.0. Then the steps
// that write apart: the history keeping the earlier contents, the files written, and written again
// over the files just written (the shape of an undo, whose replaced files are already on the disk).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "editor/documents/stores.h"
#include "editor/edits/workspace_edit.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
namespace edits = editor::edits;

// An apply counts as complete when it reports this many files, so the same constant drives both
// the tree and the check.
constexpr int kFiles = 2'000;
constexpr int kLines = 40;
constexpr int kRounds = 5;

// Line 0 declares the name, every fourth line uses it at column 4.
std::string file_text(int i) {
    std::string text = "int oldName = " + std::to_string(i) + ";\n";
    for (int line = 1; line < kLines; ++line)
        text += line % 4 == 0 ? "    oldName += " + std::to_string(line) + ";\n"
                              : "    other_" + std::to_string(line) + "();\n";
    return text;
}

// The search resumes where the last replacement began. The new name does not contain the old one,
// so the next match lies further on and the loop ends.
std::string renamed(std::string text) {
    for (auto at = text.find("oldName"); at != std::string::npos; at = text.find("oldName", at))
        text.replace(at, 7, "newName");
    return text;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    // canonical needs a path that exists, so it resolves the scratch folder, and the root, not yet
    // made, is appended afterwards.
    const auto root = fs::canonical(scratch.path()) / "root";
    edits::WorkspaceEdit edit;
    for (int i = 0; i < kFiles; ++i) {
        // Fifty folders of forty files each: file 51 becomes d1/f51.c.
        const auto path = root / ("d" + std::to_string(i % 50)) / ("f" + std::to_string(i) + ".c");
        fs::create_directories(path.parent_path());
        bench::write(path, file_text(i));
        // Behind "int " the seven letters of the name fill columns 4 to 10; the range ends at 11,
        // one past the last.
        edits::FileEdit file{path.string(), {{{{0, 4}, {0, 11}}, "newName", std::nullopt}}};
        // These positions must follow file_text: a change of its indentation or of its step of
        // four would make the edits hit other text.
        for (std::uint32_t line = 4; line < kLines; line += 4)
            file.edits.push_back({{{line, 4}, {line, 11}}, "newName", std::nullopt});
        edit.files.push_back(std::move(file));
    }
    bench::git(root, {"init", "-q"});
    bench::git(root, {"add", "-A"});
    bench::git(root, {"commit", "-qm", "base"});
    for (int i = 0; i < kFiles; ++i)
        bench::write(edit.files[static_cast<std::size_t>(i)].path, renamed(file_text(i)));
    const std::string patch = bench::git(root, {"diff"});
    // Back to the old text, which the edit's ranges and the patch both expect to find.
    bench::git(root, {"checkout", "-q", "--", "."});
    const auto patch_file = scratch.path() / "rename.patch";
    bench::write(patch_file, patch);

    std::vector<double> ours, git, prepares, applies, undos;
    for (int round = 0; round < kRounds; ++round) {
        // Stores, history folder and edit state are new in each round, so no round finds what an
        // earlier one left in them.
        editor::documents::DocumentStores stores;
        edits::EditEnvironment env{std::make_shared<editor::history::LocalHistory>(
                                       scratch.path() / ("history" + std::to_string(round))),
                                   [&stores](const std::string&) { return stores.store_for_thread("t1"); },
                                   [&root](const std::string&) { return std::vector<fs::path>{root}; }};
        edits::WorkspaceEditState state;
        // Each step hands its id to the next. A failed or incomplete apply leaves applied_id
        // empty, and the undo step then reports the failure.
        std::optional<std::uint32_t> preview_id, applied_id;
        const double prepare = bench::time_ms([&] {
            if (auto preview = state.prepare(env, "t1", edit)) preview_id = preview->id;
        });
        const double apply = bench::time_ms([&] {
            auto applied = state.apply(env, "t1", edit, preview_id);
            if (applied && applied->files.size() == kFiles) applied_id = applied->id;
        });
        const double undo = bench::time_ms([&] {
            if (!applied_id || !state.undo(env, "t1", *applied_id))
                std::fprintf(stderr, "the workspace edit failed\n");
        });
        prepares.push_back(prepare);
        applies.push_back(apply);
        undos.push_back(undo);
        ours.push_back(prepare + apply + undo);
        // The undo has put the old text back, so the patch finds the lines it expects, and -R
        // leaves the same text for the next round.
        git.push_back(bench::time_ms([&] {
            bench::git(root, {"apply", patch_file.string()});
            bench::git(root, {"apply", "-R", patch_file.string()});
        }));
    }
    // Texts and write lists are built ahead, outside the timed steps.
    std::vector<std::string> before, after;
    std::vector<editor::history::EditSnapshot> snapshots;
    std::vector<app::AtomicWrite> forward, back;
    for (int i = 0; i < kFiles; ++i) {
        before.push_back(file_text(i));
        after.push_back(renamed(before.back()));
    }
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = edit.files[static_cast<std::size_t>(i)].path;
        snapshots.push_back({root, path, before[static_cast<std::size_t>(i)]});
        forward.push_back({path, after[static_cast<std::size_t>(i)]});
        back.push_back({path, before[static_cast<std::size_t>(i)]});
    }
    std::vector<double> records, writes, rewrites;
    for (int round = 0; round < kRounds; ++round) {
        editor::history::LocalHistory history(scratch.path() / ("apart" + std::to_string(round)));
        records.push_back(bench::time_ms([&] {
            if (!history.record_edits(snapshots, "Before refactoring")) std::fprintf(stderr, "no history\n");
        }));
        // The files hold the old text here; forward renames them and back restores it, so the next
        // round starts alike.
        writes.push_back(bench::time_ms([&] {
            if (!app::write_files_atomic(forward, {.allow_in_place = true}))
                std::fprintf(stderr, "no write\n");
        }));
        rewrites.push_back(bench::time_ms([&] {
            if (!app::write_files_atomic(back, {.allow_in_place = true})) std::fprintf(stderr, "no write\n");
        }));
    }
    // The total is the median of whole rounds, not the sum of the three step medians. With 300 ms
    // against 200 ms the ratio is 1.5.
    const double a = bench::median_ms(ours), b = bench::median_ms(git);
    std::printf(
        "%d files, %d rounds: prepare+apply+undo median %.1f ms (prepare %.1f, apply %.1f, undo %.1f), "
        "git apply + apply -R median %.1f ms, ratio %.3f\n",
        kFiles, kRounds, a, bench::median_ms(prepares), bench::median_ms(applies), bench::median_ms(undos), b,
        a / b);
    std::printf("apart: history records %.1f ms, files written %.1f ms, written again over them %.1f ms\n",
                bench::median_ms(records), bench::median_ms(writes), bench::median_ms(rewrites));
    return 0;
}
