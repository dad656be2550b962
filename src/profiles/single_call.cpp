/*
 * Runs one program to its end inside a run folder, with files instead of pipes for the prompt, the
 * input and both output streams. run_single_call writes the prompt and any input, empties the
 * output files, spawns the program, then loops until it ends or has to be ended. The loop learns
 * about output only from file sizes, so the request's folder is the state the helpers share. Files
 * written there stay behind on success and on failure alike.
 */
#include "profiles/single_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "core/try.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "profiles/launch.h"

namespace tarnwick::profiles {

namespace {

constexpr auto kSingleCallPoll = std::chrono::milliseconds(100);

// Reads errno at the moment of the call, so it has to come straight after the failed system call,
// before anything else can overwrite it.
std::error_code errno_code() { return {errno, std::system_category()}; }

// Creates or truncates the file and writes the bytes, owner-only: prompts can be private.
Result<void> write_run_file(const fs::path& file, std::string_view bytes) {
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(errors::one_shot_io(errno_code().message()));
    // One write may take fewer bytes than asked, so the loop drops what was taken and goes on; an
    // interrupted call is retried, not reported.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errors::one_shot_io(errno_code().message()));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

bool past_bound(const fs::path& file, std::uint64_t bound) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A file exactly at its bound is still within it.
    return !ec && size > bound;
}

}  // namespace

std::optional<std::string> check_output_bounds(const SingleCallRequest& request) {
    if (past_bound(request.dir / "stdout.txt", request.max_stdout_bytes)) return "stdout";
    if (past_bound(request.dir / "stderr.txt", request.max_stderr_bytes)) return "stderr";
    return std::nullopt;
}

std::string read_text_tail(const fs::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // tellg gives -1 on failure, which is clamped to 0 before it becomes unsigned and would turn
    // into a huge size.
    const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    // No character takes more than four bytes, so this window holds the last `count` whole, plus the
    // continuation bytes of one cut at its front.
    const std::uint64_t window = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(count) * 4 + 3);
    std::string bytes(static_cast<std::size_t>(window), '\0');
    in.seekg(static_cast<std::streamoff>(size - window));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(window))) return {};
    std::string_view view = bytes;
    // Only a window that starts inside the file can cut a character. With count 2 and seven
    // three-byte characters (21 bytes), the window is 11 bytes and starts at byte 10, so two
    // continuation bytes are skipped and three whole characters remain; the last two are returned.
    for (int skipped = 0; window < size && skipped < 3 && !view.empty() &&
                          (static_cast<unsigned char>(view.front()) & 0xC0) == 0x80;
         ++skipped)
        view.remove_prefix(1);
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < view.size(); at += app::decode_utf8(view.substr(at)).length)
        starts.push_back(at);
    const std::size_t from = starts.size() > count ? starts[starts.size() - count] : 0;
    return app::to_valid_utf8(view.substr(from));
}

Result<SingleCallOutput> run_single_call(const SingleCallRequest& request, const std::atomic<bool>& stop) {
    const fs::path prompt_path = request.dir / request.prompt_file;
    TRY_VOID(write_run_file(prompt_path, request.prompt));

    platform::SpawnOptions options;
    options.in = platform::Stdio::null;
    if (request.stdin_bytes) {
        // An oversized input is refused before the spawn, when the prompt file has already been
        // written.
        if (request.stdin_bytes->size() > request.max_stdin_bytes) {
            return std::unexpected(
                errors::one_shot_stdin_too_large(request.stdin_bytes->size(), request.max_stdin_bytes));
        }
        options.in = platform::Stdio::file;
        options.in_file = request.dir / "stdin.txt";
        TRY_VOID(write_run_file(options.in_file, *request.stdin_bytes));
    }

    SingleCallOutput output{.answer_path = request.dir / request.answer_file,
                            .stdout_path = request.dir / "stdout.txt",
                            .stderr_path = request.dir / "stderr.txt",
                            .answer_in_args = one_shot_answers_in_file(request.arg_templates)};
    // The argument names the prompt file instead of carrying its text, so a long prompt does not
    // count towards the system's limit on argument length.
    const std::string instruction =
        "Follow the instructions in this file: " + app::to_valid_utf8(prompt_path.native());
    const auto expanded = expand_one_shot_args(request.arg_templates, instruction, output.answer_path);

    // Emptied before the spawn, so output left by an earlier run in the same folder cannot count
    // against the bounds or show up in the error tail.
    for (const auto& file : {output.stdout_path, output.stderr_path}) TRY_VOID(write_run_file(file, {}));

    // The caller must have set the profile, which is null by default. Its own arguments come
    // first, then the filled templates, then the extra ones.
    options.argv.push_back(request.profile->command);
    options.argv.insert(options.argv.end(), request.profile->args.begin(), request.profile->args.end());
    options.argv.insert(options.argv.end(), expanded.begin(), expanded.end());
    options.argv.insert(options.argv.end(), request.extra_args.begin(), request.extra_args.end());
    options.env.inherit = !request.clear_env;
    for (const auto& [name, value] : request.env) options.env.set.emplace_back(name, value);
    options.cwd = request.dir;
    options.out = platform::Stdio::file;
    options.out_file = output.stdout_path;
    options.err = platform::Stdio::file;
    options.err_file = output.stderr_path;

    auto process = platform::spawn_process(options);
    if (!process) return std::unexpected(errors::one_shot_not_started(process.error().message()));
    const auto& child = process->child();
    // Killing reaches the program's whole group, our stand-in for its job; then it is waited for.
    const auto end_program = [&] {
        process->kill_group();
        ignore_failure(child->wait(), "the child was killed; waiting reaps it");
    };

    const auto started = std::chrono::steady_clock::now();
    // A huge time-out would overflow when added to the start time, so it becomes the latest time
    // point instead, which means no limit in practice.
    const auto deadline = request.timeout >= std::chrono::steady_clock::time_point::max() - started
                              ? std::chrono::steady_clock::time_point::max()
                              : started + request.timeout;
    while (true) {
        auto ended = child->try_wait_ending_group();
        if (!ended) {
            process->kill_group();
            return std::unexpected(errors::one_shot_io(ended.error().message()));
        }
        // Checked before the stop flag and the deadline, so a program that has already ended gives
        // its result even if either came up during the last sleep.
        if (*ended) {
            // Output can pass its bound between the last poll and the exit, so a finished program
            // is measured once more and fails even with exit code 0.
            if (auto stream = check_output_bounds(request)) {
                return std::unexpected(errors::one_shot_output_too_large(*stream));
            }
            output.exit_code = (*ended)->as_code();
            return output;
        }
        if (auto stream = check_output_bounds(request)) {
            end_program();
            return std::unexpected(errors::one_shot_output_too_large(*stream));
        }
        if (stop.load()) {
            end_program();
            return std::unexpected(errors::one_shot_stopped());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            end_program();
            // Whole seconds, rounded down: 1500 ms is reported as 1. The tail is read after the
            // program was ended, so it includes its last words.
            return std::unexpected(errors::one_shot_timed_out(
                static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(request.timeout).count()),
                read_text_tail(output.stderr_path, 2000)));
        }
        std::this_thread::sleep_for(kSingleCallPoll);
    }
}

}  // namespace tarnwick::profiles
