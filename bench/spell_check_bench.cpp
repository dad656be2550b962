// The spell check of a 5 MB Markdown file (prose, fenced code, inline code, a few misspellings),
// timed (median of rounds) beside `hunspell -l -d en_US` on the same file. Prints the medians; the
// target is under 1 s for the check.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/spell/check.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using tarnwick::bench::median_ms;
using tarnwick::bench::time_ms;

constexpr std::size_t kBytes = 5 * 1024 * 1024;
constexpr int kRounds = 5;

const std::string kSection = R"(## Working with the repository

The workbench keeps every thread of a project in its own folder, so that several agents can change
the same code at once without stepping on each other. When a thread finishes, its branch is reviewed
and merged; the `merge` command refuses a branch whose tests did not pass.

```cpp
int main(int argc, char** argv) {
    return run_everything(argc, argv);  // nothing here is checked
}
```

Settings are read from the user's folder first and from the project's folder after it. A value that
cannot be read is reported with its file and line, and the defaults are used in its place, which
keeps the editor usable while the mistake is corrected. Teh documentation explains each setting.

~~~
raw output that is not prose
~~~

- Open the file manager with the shortcut shown in the menu.
- Drag files onto the window to copy them into the current folder.
- Press the button twice to recieve a second confirmation.

)";

}  // namespace

int main() {
    bench::Scratch scratch;
    // One section in ten holds the two misspellings, so the reports stay under the cap and the
    // whole file is scanned.
    std::string clean = kSection;
    clean.replace(clean.find("Teh"), 3, "The");
    clean.replace(clean.find("recieve"), 7, "receive");
    std::string unit;
    for (int i = 0; i < 9; ++i) unit += clean;
    const std::string text = bench::repeated_to(unit + kSection, kBytes);
    const auto file = scratch.path() / "long.md";
    bench::write(file, text);

    auto speller = editor::spell::Speller::english();
    if (!speller) throw std::runtime_error(speller.error().message());
    std::vector<double> ours, reference;
    std::size_t found = 0;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(time_ms([&] {
            const auto ranges = editor::spell::prose_ranges(text);
            found = editor::spell::spell_check_text(*speller, text, ranges, {})->size();
        }));
        reference.push_back(time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"hunspell", "-l", "-d", "en_US", file.string()}});
            if (!run || run->status.as_code() != 0) throw std::runtime_error("hunspell -l failed");
        }));
    }
    std::printf("%zu bytes of Markdown, %d rounds, %zu misspellings reported (cap %zu)\n", text.size(),
                kRounds, found, editor::spell::kMisspellingCap);
    std::printf("spell_check_text median %8.1f ms  hunspell -l median %8.1f ms  ratio %.3f\n",
                median_ms(ours), median_ms(reference), median_ms(ours) / median_ms(reference));
    return 0;
}
