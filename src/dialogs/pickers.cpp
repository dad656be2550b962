/*
 * Turns the page commands for folders, files and the clipboard into requests to the window shell,
 * and answers each call when the shell calls back. For a dialog, a request is built, post_dialog
 * hands it over with an AnswerSender, and the Pending behind that sender lets one outcome through
 * when an answer, a failed post and a dropped sender compete. The outcome then passes through an
 * adapter that turns the path into text or, for pick_file, reads the file on the blocking pool.
 * The clipboard commands need none of this and only keep their call alive until the callback.
 */
#include "dialogs/pickers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::dialogs {

namespace {

namespace fs = std::filesystem;
using ChosenPath = std::optional<fs::path>;
using ChosenDone = std::move_only_function<void(Result<ChosenPath>)>;

// The texts a dialog kind fails with.
struct DialogTexts {
    std::string_view could_not_open;  // followed by the shell's description
    std::string_view closed;
};
constexpr DialogTexts kFolderTexts{"could not open the folder picker: ",
                                   "the folder picker closed without answering"};
constexpr DialogTexts kFileTexts{"could not open the file picker: ",
                                 "the file picker closed without answering"};
constexpr DialogTexts kSaveTexts{"could not open the save dialog: ",
                                 "the save dialog closed without answering"};

// The one answer of a dialog call, taken by whichever comes first: the dialog's answer, the failure
// to post it, or the dialog going without answering.
class Pending {
public:
    explicit Pending(ChosenDone done) : done_(std::move(done)) {}

    // The callback is taken out under the lock but run after it is released, so a slow callback,
    // or one that comes back to this object, does not meet a held mutex. A later settle finds
    // done_ empty and does nothing.
    void settle(Result<ChosenPath> result) {
        ChosenDone done;
        {
            std::lock_guard lock(mutex_);
            if (!done_) return;
            done = std::move(done_);
            // A moved-from function is left in an unspecified state, so it is emptied explicitly
            // for the test above to hold.
            done_ = nullptr;
        }
        done(std::move(result));
    }

    // The dialog went unanswered. While it is still being posted, the post's own outcome decides.
    void dropped(std::string_view closed) {
        {
            std::lock_guard lock(mutex_);
            // A shell that refuses a dialog may destroy the sender before it returns its status.
            // Settling here would then report a closed dialog and hide the real reason, so the
            // drop is only noted for posted().
            if (posting_) {
                dropped_ = closed;
                return;
            }
        }
        // Outside the block above, because settle takes the same non-recursive mutex.
        settle(std::unexpected(errors::io_error(std::string(closed))));
    }

    // Ends the posting phase. If the post failed and the sender was dropped on the way, the
    // failure text with the shell's description wins; if the post succeeded but the sender is
    // already gone, the noted closing text is used; otherwise the outcome is left to the sender.
    void posted(const shell::Status& status, std::string_view could_not_open) {
        std::optional<std::string_view> dropped;
        {
            std::lock_guard lock(mutex_);
            // From here on dropped() settles by itself. Clearing the flag and reading dropped_
            // under one lock means a drop is either seen here or settled there, not lost between
            // the two.
            posting_ = false;
            dropped = dropped_;
        }
        if (!status) {
            settle(std::unexpected(errors::io_error(std::string(could_not_open) + status.error())));
        } else if (dropped) {
            settle(std::unexpected(errors::io_error(std::string(*dropped))));
        }
    }

private:
    std::mutex mutex_;
    // Empty once the call is settled.
    ChosenDone done_;
    bool posting_ = true;
    // A view is enough: the texts passed in come from the constants above, which live as long as
    // the program.
    std::optional<std::string_view> dropped_;
};

// The sending end given to the shell: answers once, or says the dialog closed when it goes unanswered.
class AnswerSender {
public:
    AnswerSender(std::shared_ptr<Pending> pending, std::string_view closed)
        : pending_(std::move(pending)), closed_(closed) {}
    // Emptying the source matters: its destructor would otherwise report a drop while the moved-to
    // sender can still answer.
    AnswerSender(AnswerSender&& other) noexcept
        : pending_(std::exchange(other.pending_, nullptr)), closed_(other.closed_) {}
    AnswerSender& operator=(AnswerSender&&) = delete;
    ~AnswerSender() {
        if (pending_) pending_->dropped(closed_);
    }
    void operator()(ChosenPath chosen) {
        // The sender lets go of its Pending before settling, so its destructor has nothing to
        // report and a second call is ignored.
        if (auto pending = std::exchange(pending_, nullptr)) pending->settle(std::move(chosen));
    }

private:
    std::shared_ptr<Pending> pending_;
    std::string_view closed_;
};

void post_dialog(const PostDialog& post, shell::DialogRequest request, const DialogTexts& texts,
                 ChosenDone done) {
    // Shared by this function and the sender, so posted() still has a valid object when the shell
    // has already answered or destroyed the sender inside the post.
    auto pending = std::make_shared<Pending>(std::move(done));
    const shell::Status status = post(std::move(request), AnswerSender(pending, texts.closed));
    pending->posted(status, texts.could_not_open);
}

// The text can differ from the real name when that is not valid UTF-8, so it is for showing and
// answering; reading a file goes by the path itself.
std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// Keeps three outcomes apart: an error passes through, a cancelled dialog stays an empty optional,
// and a chosen path becomes text.
ChosenDone to_text(PathDone done) {
    return [done = std::move(done)](Result<ChosenPath> chosen) mutable {
        if (!chosen) return done(std::unexpected(std::move(chosen).error()));
        done(*chosen ? std::optional<std::string>(path_text(**chosen)) : std::nullopt);
    };
}

std::vector<shell::DialogRequest::Filter> filters_of(
    const std::optional<std::vector<std::string>>& extensions) {
    if (!extensions || extensions->empty()) return {};
    // All extensions share one filter: "md" and "txt" give a single entry that accepts both, not
    // two entries to switch between.
    return {{std::string(kFilterName), *extensions}};
}

// The answer of the three commands that answer a PickedPath.
PathDone answer_path(app::CommandCall call) {
    return [call = std::move(call)](Result<std::optional<std::string>> chosen) mutable {
        // Only a failure rejects the call. A cancelled dialog is a normal answer, {"path": null}.
        if (!chosen) return call.reject_error(chosen.error());
        call.answer(Result<nlohmann::ordered_json>(picked_path_json(*chosen)));
    };
}

std::string title_or(std::optional<std::string> title, std::string_view fallback) {
    // Only an absent title falls back; an empty one that was given is kept.
    return title ? std::move(*title) : std::string(fallback);
}

}  // namespace

nlohmann::ordered_json to_json(const PickedFile& file) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["path"] = file.path;
    json["content"] = file.content;
    return json;
}

nlohmann::ordered_json picked_path_json(const std::optional<std::string>& path) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // The key is written even without a path, so the page reads null instead of finding it
    // missing. Both arms are made JSON values because the conditional needs one common type.
    json["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
    return json;
}

shell::DialogRequest folder_request(std::string title, const std::optional<std::string>& default_path) {
    shell::DialogRequest request{.kind = shell::DialogRequest::Kind::folder, .title = std::move(title)};
    std::error_code ec;
    // A relative start would be taken from the program's working folder: it is not used either.
    auto folder = default_path ? app::absolute_path_of(*default_path) : std::nullopt;
    // With the error code, is_directory answers false instead of throwing, so a folder that cannot
    // be examined just leaves the dialog without a start.
    if (folder && fs::is_directory(*folder, ec)) request.starting_folder = std::move(*folder);
    return request;
}

shell::DialogRequest file_request(std::string title,
                                  const std::optional<std::vector<std::string>>& extensions) {
    return {.kind = shell::DialogRequest::Kind::open_file,
            .title = std::move(title),
            .filters = filters_of(extensions)};
}

// Without a default name, file_name stays absent and no name is suggested.
shell::DialogRequest save_request(std::string title, std::optional<std::string> default_name,
                                  const std::optional<std::vector<std::string>>& extensions) {
    return {.kind = shell::DialogRequest::Kind::save_file,
            .title = std::move(title),
            .file_name = std::move(default_name),
            .filters = filters_of(extensions)};
}

void choose_folder(const PostDialog& post, std::string title, const std::optional<std::string>& default_path,
                   PathDone done) {
    post_dialog(post, folder_request(std::move(title), default_path), kFolderTexts, to_text(std::move(done)));
}

void choose_file_path(const PostDialog& post, std::string title,
                      const std::optional<std::vector<std::string>>& extensions, PathDone done) {
    post_dialog(post, file_request(std::move(title), extensions), kFileTexts, to_text(std::move(done)));
}

void choose_save_path(const PostDialog& post, std::string title, std::optional<std::string> default_name,
                      const std::optional<std::vector<std::string>>& extensions, PathDone done) {
    post_dialog(post, save_request(std::move(title), std::move(default_name), extensions), kSaveTexts,
                to_text(std::move(done)));
}

void choose_save_target(const PostDialog& post, std::string title, std::string file_name,
                        std::string filter_name, std::string extension, ChosenPathDone done) {
    shell::DialogRequest request{
        .kind = shell::DialogRequest::Kind::save_file,
        .title = std::move(title),
        .file_name = std::move(file_name),
        .filters = {{.name = std::move(filter_name), .extensions = {std::move(extension)}}},
    };
    // No to_text here: the caller gets the native path, whose bytes still name the right file when
    // they are not valid UTF-8.
    post_dialog(post, std::move(request), kSaveTexts, std::move(done));
}

PostDialog dialog_poster(shell::Shell& window_shell) {
    // Holds the shell by reference, so the shell must outlive every copy of the returned function.
    return [&shell = window_shell](shell::DialogRequest request, shell::DialogAnswer answer) {
        return shell.post_dialog(std::move(request), std::move(answer));
    };
}

PostDialog dialog_poster(shell::Shell& window_shell, std::string label) {
    return [&shell = window_shell, label = std::move(label)](shell::DialogRequest request,
                                                             shell::DialogAnswer answer) {
        // The label is copied, not moved, because the function may be called more than once.
        request.window = label;
        return shell.post_dialog(std::move(request), std::move(answer));
    };
}

RunBlocking blocking_runner(app::Runtime& runtime) {
    // The runtime is held by reference and must outlive the returned function.
    return [&runtime](std::move_only_function<void()> task) { runtime.spawn_blocking(std::move(task)); };
}

// Chains two asynchronous steps, the dialog and then the read, and carries done along by moving
// it. An error or a cancelled dialog ends the chain at once, without a blocking task.
void choose_file_with_content(const PostDialog& post, const RunBlocking& run_blocking, std::string title,
                              const std::optional<std::vector<std::string>>& extensions, FileDone done) {
    // The callback takes its own copy of run_blocking, since the caller's may be a local that is
    // gone when the user answers, as it is in pick_file.
    post_dialog(post, file_request(std::move(title), extensions), kFileTexts,
                [run_blocking, done = std::move(done)](Result<ChosenPath> chosen) mutable {
                    if (!chosen) return done(std::unexpected(std::move(chosen).error()));
                    if (!*chosen) return done(std::optional<PickedFile>());
                    // The answer comes on the main thread; the file is read elsewhere.
                    run_blocking([path = std::move(**chosen), done = std::move(done)]() mutable {
                        auto file = read_picked_file(path);
                        if (!file) return done(std::unexpected(std::move(file).error()));
                        done(std::optional<PickedFile>(std::move(*file)));
                    });
                });
}

// Checks the size twice, before and during the read, and the encoding once at the end. An empty
// file is valid and gives empty content.
Result<PickedFile> read_picked_file(const fs::path& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read straight after the failed call, before another call can change it.
    if (fd < 0) return std::unexpected(app_error_from_io(std::error_code(errno, std::system_category())));
    // Closes the descriptor on every return below. The error values are built before this
    // destructor runs, so close cannot disturb their errno.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so the size belongs to the file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        return std::unexpected(app_error_from_io(std::error_code(errno, std::system_category())));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A file of exactly the limit is accepted: with the default, 536870912 bytes pass and
    // 536870913 are refused before anything is read.
    if (size > limit) return std::unexpected(errors::file_too_large(path_text(path), size, limit));
    std::string content;
    content.reserve(size);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; that is no failure, so it is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return std::unexpected(app_error_from_io(std::error_code(errno, std::system_category())));
        // Only zero means the end of the file. A read shorter than the buffer is normal and the
        // loop goes on.
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // A file that grew past the limit while it was read is as large as one that started so.
        if (content.size() > limit)
            return std::unexpected(errors::file_too_large(path_text(path), content.size(), limit));
    }
    // Checked on the whole content, because a character of several bytes may be split between two
    // reads.
    if (!app::is_valid_utf8(content)) return std::unexpected(errors::file_not_text(path_text(path)));
    return PickedFile{path_text(path), std::move(content)};
}

void pick_folder(app::CommandCall call, Context& ctx) {
    auto title = TRY_ARG(call, optional<std::string>("title"));
    auto default_path = TRY_ARG(call, optional<std::string>("defaultPath"));
    // The label is read here because the call is moved into answer_path on the next line. The
    // poster can be a local: it is used before choose_folder returns.
    const PostDialog post = dialog_poster(ctx.shell, call.label());
    choose_folder(post, title_or(std::move(title), kFolderTitle), default_path, answer_path(std::move(call)));
}

void pick_file_path(app::CommandCall call, Context& ctx) {
    auto title = TRY_ARG(call, optional<std::string>("title"));
    auto extensions = TRY_ARG(call, optional<std::vector<std::string>>("extensions"));
    const PostDialog post = dialog_poster(ctx.shell, call.label());
    choose_file_path(post, title_or(std::move(title), kFileTitle), extensions, answer_path(std::move(call)));
}

void pick_save_path(app::CommandCall call, Context& ctx) {
    auto title = TRY_ARG(call, optional<std::string>("title"));
    auto default_name = TRY_ARG(call, optional<std::string>("defaultName"));
    auto extensions = TRY_ARG(call, optional<std::vector<std::string>>("extensions"));
    const PostDialog post = dialog_poster(ctx.shell, call.label());
    choose_save_path(post, title_or(std::move(title), kSaveTitle), std::move(default_name), extensions,
                     answer_path(std::move(call)));
}

void clipboard_file_list(app::CommandCall call, Context& ctx) {
    // Shared ownership lets the callback be copied without copying the call, and keeps the call
    // alive until the shell answers.
    auto shared = std::make_shared<app::CommandCall>(std::move(call));
    ctx.shell.read_clipboard_files([shared](std::vector<std::string> paths) {
        // For example, "C:\docs\a.txt" is answered as "C:/docs/a.txt".
        for (auto& p : paths) std::ranges::replace(p, '\\', '/');
        shared->answer(paths);
    });
}

void clipboard_set_file_list(app::CommandCall call, Context& ctx) {
    auto paths = TRY_ARG(call, required<std::vector<std::string>>("paths"));
    // Answered before the shell is reached, which is what leaves the clipboard untouched.
    if (paths.empty()) return call.answer(false);
    auto shared = std::make_shared<app::CommandCall>(std::move(call));
    ctx.shell.write_clipboard_files(std::move(paths), [shared](bool placed) { shared->answer(placed); });
}

void clipboard_has_files(app::CommandCall call, Context& ctx) {
    auto shared = std::make_shared<app::CommandCall>(std::move(call));
    ctx.shell.clipboard_has_files([shared](bool found) { shared->answer(found); });
}

void pick_file(app::CommandCall call, Context& ctx) {
    auto title = TRY_ARG(call, optional<std::string>("title"));
    auto extensions = TRY_ARG(call, optional<std::vector<std::string>>("extensions"));
    const PostDialog post = dialog_poster(ctx.shell, call.label());
    const RunBlocking run_blocking = blocking_runner(ctx.runtime);
    // The callback owns the call, so the answer goes out from wherever the chain ends: after the
    // read on the blocking pool, or earlier for an error or a cancelled dialog.
    choose_file_with_content(
        post, run_blocking, title_or(std::move(title), kFileTitle), extensions,
        [call = std::move(call)](Result<std::optional<PickedFile>> file) mutable { call.answer(file); });
}

}  // namespace tarnwick::dialogs
