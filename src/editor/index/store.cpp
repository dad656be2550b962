#include "editor/index/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <thread>

#include "core/utf8.h"
#include "editor/history/store.h"

namespace tarnwick::editor::index {

namespace {

constexpr std::string_view kVersion = "1";
constexpr std::string_view kRowForm = "tree-sitter-1";
// How long a writer waits for another program's transaction on the same store.
constexpr int kBusyWaitMs = 2000;

EditorIoError store_error(std::string_view step, std::string_view cause) {
    return EditorIoError{"the index store: " + std::string(step) + ": " + std::string(cause),
                         IoErrorClass::internal};
}

EditorIoError store_error(std::string_view step, sqlite3* db) {
    return store_error(step, sqlite3_errmsg(db));
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int code() const { return rc_; }
    Statement& bind(int at, std::string_view text) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int at, std::string_view bytes) {
        if (rc_ == SQLITE_OK)
            rc_ =
                sqlite3_bind_blob(stmt_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int at, std::int64_t value) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, at, value);
        return *this;
    }
    // True while there is a row; false at the end or on a failure (then ok() is false).
    bool step() {
        if (rc_ != SQLITE_OK) return false;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) rc_ = rc;
        return false;
    }
    // Runs a statement without rows.
    bool run() {
        step();
        return ok();
    }
    std::string text(int column) const {
        auto data = sqlite3_column_blob(stmt_, column);
        auto size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A write transaction that is rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { begun_ = exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (begun_ && !done_) exec(db_, "ROLLBACK");
    }
    bool begun() const { return begun_; }
    bool commit() {
        done_ = exec(db_, "COMMIT");
        return done_;
    }

private:
    sqlite3* db_;
    bool begun_ = false;
    bool done_ = false;
};

bool busy_code(int code) {
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

sqlite3* open_file(const fs::path& file, int& rc) {
    sqlite3* db = nullptr;
    rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (db) {
        sqlite3_busy_timeout(db, kBusyWaitMs);
        sqlite3_extended_result_codes(db, 0);
    }
    return db;
}

enum class Content { keep, rebuild, held };

// Whether what the file holds can stay: our layout, or nothing of anyone's.
Content judge_content(sqlite3* db) {
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    std::set<std::string> names;
    while (tables.step()) names.insert(tables.text(0));
    if (!tables.ok()) return busy_code(tables.code()) ? Content::held : Content::rebuild;
    for (const auto& name : names)
        if (name != "meta" && name != "files" && name != "recent" && !name.starts_with("sqlite_"))
            return Content::rebuild;  // another program's database
    if (names.contains("meta")) {
        Statement version(db, "SELECT value FROM meta WHERE key = 'version'");
        if (version.step() && version.text(0) == kVersion) return Content::keep;
        if (busy_code(version.code())) return Content::held;
    }
    return names.contains("files") ? Content::rebuild : Content::keep;
}

StoreResult<void> bring_to_layout(sqlite3* db, const fs::path& root) {
    Transaction transaction(db);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db));
    if (!exec(db, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"))
        return std::unexpected(store_error("the metadata", db));
    Statement form(db, "SELECT value FROM meta WHERE key = 'files'");
    const bool same_form = form.step() && form.text(0) == kRowForm;
    if (!form.ok()) return std::unexpected(store_error("the metadata", db));
    if (!same_form && !exec(db, "DROP TABLE IF EXISTS files"))
        return std::unexpected(store_error("the files", db));
    const std::string root_text = app::to_valid_utf8(root.string());
    for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"version", kVersion},
                                     {"files", kRowForm},
                                     {"root", root_text}}) {
        Statement row(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
        if (!row.bind(1, key).bind(2, value).run()) return std::unexpected(store_error("the metadata", db));
    }
    if (!exec(db, "CREATE TABLE IF NOT EXISTS files (key TEXT PRIMARY KEY, value BLOB NOT NULL)"))
        return std::unexpected(store_error("the files", db));
    if (!exec(db, "CREATE TABLE IF NOT EXISTS recent (seq INTEGER PRIMARY KEY, path TEXT NOT NULL)"))
        return std::unexpected(store_error("the recent files", db));
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db));
    return {};
}

}  // namespace

std::string encode_file_record(const FileRecord& record) {
    std::string out;
    out.reserve(128);
    nlohmann::ordered_json value;
    value["size"] = record.size;
    value["mtime_ms"] = record.mtime_ms;
    auto symbols = nlohmann::ordered_json::array();
    for (const auto& symbol : record.symbols) symbols.push_back(syntax::to_json(symbol));
    value["symbols"] = std::move(symbols);
    out += value.dump();
    return out;
}

namespace {

// The row as this program writes it for a file without symbols, read without a JSON parser: most
// of a warm start's rows.
std::optional<FileRecord> decode_plain_record(std::string_view text) {
    constexpr std::string_view head = R"({"size":)", middle = R"(,"mtime_ms":)", tail = R"(,"symbols":[]})";
    if (!text.starts_with(head)) return std::nullopt;
    text.remove_prefix(head.size());
    FileRecord record;
    auto [after_size, size_error] = std::from_chars(text.data(), text.data() + text.size(), record.size);
    if (size_error != std::errc() || after_size == text.data() || *text.data() == '-') return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(after_size - text.data()));
    if (!text.starts_with(middle)) return std::nullopt;
    text.remove_prefix(middle.size());
    auto [after_time, time_error] = std::from_chars(text.data(), text.data() + text.size(), record.mtime_ms);
    if (time_error != std::errc() || after_time == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(after_time - text.data()));
    if (text != tail) return std::nullopt;
    return record;
}

}  // namespace

std::optional<FileRecord> decode_file_record(std::string_view text) {
    if (auto plain = decode_plain_record(text)) return plain;
    // Members named twice are refused: count them from the parser's own callback.
    bool repeated = false;
    std::vector<std::set<std::string>> seen;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) seen.emplace_back();
        if (event == Event::object_end && !seen.empty()) seen.pop_back();
        if (event == Event::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
            repeated = true;
        (void)depth;
        return true;
    };
    auto value = nlohmann::json::parse(text, callback, false);
    if (value.is_discarded() || repeated) return std::nullopt;
    const nlohmann::json *size = nullptr, *mtime = nullptr, *symbols = nullptr;
    if (value.is_array()) {
        if (value.size() != 3) return std::nullopt;
        size = &value[0], mtime = &value[1], symbols = &value[2];
    } else if (value.is_object()) {
        auto member = [&](const char* name) -> const nlohmann::json* {
            auto it = value.find(name);
            return it == value.end() ? nullptr : &*it;
        };
        size = member("size"), mtime = member("mtime_ms"), symbols = member("symbols");
        if (!size || !mtime || !symbols) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!size->is_number_unsigned() || !mtime->is_number_integer() || !symbols->is_array())
        return std::nullopt;
    // Members named twice were refused above, at every depth: each symbol is read as it stands.
    FileRecord record{size->get<std::uint64_t>(), mtime->get<std::int64_t>(), {}};
    record.symbols.reserve(symbols->size());
    for (const auto& item : *symbols) {
        auto symbol = syntax::read_symbol(item);
        if (!symbol) return std::nullopt;
        record.symbols.push_back(std::move(*symbol));
    }
    return record;
}

IndexStore::~IndexStore() { sqlite3_close_v2(db_); }

StoreResult<std::unique_ptr<IndexStore>> IndexStore::open(const fs::path& file, const fs::path& root) {
    int rc = SQLITE_OK;
    sqlite3* db = open_file(file, rc);
    Content content = rc == SQLITE_OK ? judge_content(db) : Content::rebuild;
    if (content == Content::held) {
        auto error = store_error("a read", db);
        sqlite3_close_v2(db);
        return std::unexpected(error);
    }
    if (content == Content::rebuild) {
        sqlite3_close_v2(db);
        std::error_code ec;
        fs::remove(file, ec);
        fs::remove(fs::path(file.string() + "-journal"), ec);
        db = open_file(file, rc);
        if (rc != SQLITE_OK) {
            auto error = store_error("it cannot be created", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            return std::unexpected(error);
        }
    }
    std::unique_ptr<IndexStore> store(new IndexStore(db));
    if (auto laid = bring_to_layout(db, root); !laid) return std::unexpected(laid.error());
    return store;
}

StoreResult<std::map<std::string, FileRecord>> IndexStore::read_file_rows() {
    std::lock_guard held(lock_);
    std::vector<std::pair<std::string, std::string>> raw;
    Statement all(db_, "SELECT key, value FROM files ORDER BY key");
    if (!all.ok()) return std::unexpected(store_error("the files", db_));
    while (all.step()) raw.emplace_back(all.text(0), all.text(1));
    if (!all.ok()) return std::unexpected(store_error("a file row", db_));
    // Decoding is most of a warm start: the rows are split over a few threads.
    std::vector<std::optional<FileRecord>> decoded(raw.size());
    const std::size_t workers =
        raw.size() < 4096 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    auto decode_part = [&](std::size_t part) {
        for (std::size_t i = part; i < raw.size(); i += workers)
            decoded[i] = decode_file_record(raw[i].second);
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t part = 1; part < workers; ++part) helpers.emplace_back(decode_part, part);
    } catch (const std::system_error&) {
        // Fewer helpers: the parts they would have taken are decoded here.
        for (std::size_t part = helpers.size() + 1; part < workers; ++part) decode_part(part);
    }
    decode_part(0);
    for (auto& helper : helpers) helper.join();
    std::map<std::string, FileRecord> rows;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (decoded[i]) rows.emplace_hint(rows.end(), std::move(raw[i].first), std::move(*decoded[i]));
    return rows;
}

StoreResult<void> IndexStore::write_file_rows(const std::vector<std::pair<std::string, FileRecord>>& updates,
                                              const std::vector<std::string>& removals) {
    if (updates.empty() && removals.empty()) return {};
    std::lock_guard held(lock_);
    Transaction transaction(db_);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db_));
    for (const auto& key : removals) {
        Statement remove(db_, "DELETE FROM files WHERE key = ?1");
        if (!remove.bind(1, key).run()) return std::unexpected(store_error("a file row", db_));
    }
    for (const auto& [key, record] : updates) {
        Statement insert(db_, "INSERT OR REPLACE INTO files (key, value) VALUES (?1, ?2)");
        if (!insert.bind(1, key).bind_blob(2, encode_file_record(record)).run())
            return std::unexpected(store_error("a file row", db_));
    }
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db_));
    return {};
}

StoreResult<std::vector<std::string>> IndexStore::read_recent_rows() {
    std::lock_guard held(lock_);
    std::vector<std::string> rows;
    Statement all(db_, "SELECT path FROM recent ORDER BY seq DESC");
    if (!all.ok()) return std::unexpected(store_error("the recent files", db_));
    while (all.step()) rows.push_back(all.text(0));
    if (!all.ok()) return std::unexpected(store_error("a recent row", db_));
    return rows;
}

StoreResult<void> IndexStore::save_recent_row(std::string_view key) {
    std::lock_guard held(lock_);
    Transaction transaction(db_);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db_));
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        Statement all(db_, "SELECT seq, path FROM recent ORDER BY seq ASC");
        if (!all.ok()) return std::unexpected(store_error("the recent files", db_));
        while (all.step()) rows.emplace_back(all.integer(0), all.text(1));
        if (!all.ok()) return std::unexpected(store_error("a recent row", db_));
    }
    const std::int64_t next = rows.empty() ? 0 : rows.back().first + 1;
    Statement drop(db_, "DELETE FROM recent WHERE path = ?1");
    if (!drop.bind(1, key).run()) return std::unexpected(store_error("a recent row", db_));
    Statement insert(db_, "INSERT INTO recent (seq, path) VALUES (?1, ?2)");
    if (!insert.bind(1, next).bind(2, key).run()) return std::unexpected(store_error("a recent row", db_));
    std::vector<std::int64_t> others;
    for (const auto& [seq, path] : rows)
        if (path != key) others.push_back(seq);
    for (std::size_t i = 0; others.size() >= kRecentLimit && i + (kRecentLimit - 1) < others.size(); ++i) {
        Statement old(db_, "DELETE FROM recent WHERE seq = ?1");
        if (!old.bind(1, others[i]).run()) return std::unexpected(store_error("a recent row", db_));
    }
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db_));
    return {};
}

StoreResult<void> IndexStore::forget_recent_rows(std::string_view key) {
    std::lock_guard held(lock_);
    Transaction transaction(db_);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db_));
    Statement drop(db_, "DELETE FROM recent WHERE path = ?1");
    if (!drop.bind(1, key).run()) return std::unexpected(store_error("a recent row", db_));
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db_));
    return {};
}

std::string index_root_key(const fs::path& root) { return history::path_key_text(root); }

fs::path index_store_dir(const fs::path& data_folder, const fs::path& root) {
    return data_folder / "index" / index_root_key(root);
}

std::string key_absolute_text(const fs::path& root, std::string_view key) {
    return app::to_valid_utf8((root / fs::path(std::string(key))).string());
}

}  // namespace tarnwick::editor::index
