/*
 * Keeps one root's file records and recent files in a SQLite file, so that a later run can start
 * from them. Opening judges what the file holds, deletes and recreates it when it cannot stay,
 * then brings its tables to the present layout in one transaction. Records travel as JSON text: a
 * direct writer and a matching strict reader handle the usual row, and the JSON library takes what
 * those two refuse. The read and write methods take the store's lock before they use the
 * connection, and the writes run in a transaction that rolls back on an early return.
 */
#include "editor/index/store.h"

#include <sqlite3.h>

#include <charconv>
#include <set>

#include "core/path_text.h"
#include "core/utf8.h"
#include "editor/history/store.h"

namespace tarnwick::editor::index {

namespace {

// A file that has a `files` table and another version in `meta` is deleted whole by judge_content,
// the recent list with it.
constexpr std::string_view kVersion = "1";
// A change of this value drops the `files` table alone at the next open; the recent list stays.
constexpr std::string_view kRowForm = "tree-sitter-1";
// How long a writer waits for another program's transaction on the same store.
constexpr int kBusyWaitMs = 2000;

EditorIoError store_error(std::string_view step, std::string_view cause) {
    return EditorIoError{"the index store: " + std::string(step) + ": " + std::string(cause),
                         IoErrorClass::internal};
}

// Takes the message of the connection's latest failure, so it must be called before another
// statement runs there. In a return expression it is built before a Transaction's destructor rolls
// back.
EditorIoError store_error(std::string_view step, sqlite3* db) {
    return store_error(step, sqlite3_errmsg(db));
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    // The first failure stays in rc_ and turns the later binds and steps into no-ops, so a chain
    // such as bind().bind().run() needs one check at its end. A failed prepare leaves stmt_ null,
    // which sqlite3_finalize accepts.
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int code() const { return rc_; }
    Statement& bind(int at, std::string_view text) {
        // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so the caller's text may
        // change or go before the step.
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
        // SQLITE_DONE is not stored, so after a loop over step() a caller tells the end of the
        // rows from a failure by ok().
        if (rc != SQLITE_DONE) rc_ = rc;
        return false;
    }
    // Runs a statement without rows.
    bool run() {
        step();
        return ok();
    }
    // Ready to run again with new values.
    Statement& reset() {
        if (rc_ == SQLITE_OK) {
            // sqlite3_reset keeps the old bindings. Clearing them makes a parameter that is not
            // bound again NULL instead of the previous row's value. After a failure nothing is
            // reset, and the error stays visible.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        return *this;
    }
    // Valid until the next step.
    std::string_view view(int column) const {
        // The blob call comes first, since it settles the form whose length sqlite3_column_bytes
        // then reports. It gives null for NULL and for a value of no bytes; both become an empty
        // view.
        auto data = sqlite3_column_blob(stmt_, column);
        auto size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string_view();
    }
    // A copy, for text that must outlive the next step or the statement.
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
    // IMMEDIATE takes the write lock at the start, so another writer is waited for here, up to the
    // busy timeout, and not in the middle of the work after rows were already read.
    explicit Transaction(sqlite3* db) : db_(db) { begun_ = exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // A COMMIT that failed leaves done_ false, so its transaction is rolled back here too.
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
    // The low byte of an extended code is its primary code: 517, a busy snapshot, gives 517 & 0xff
    // = 5, which is SQLITE_BUSY.
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// SQLite may hand back a connection even when opening failed, so the caller closes the result
// whatever `rc` says. With NOMUTEX SQLite does not serialise calls on the connection; the store's
// own lock has to.
sqlite3* open_file(const fs::path& file, int& rc) {
    sqlite3* db = nullptr;
    rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (db) {
        sqlite3_busy_timeout(db, kBusyWaitMs);
        sqlite3_extended_result_codes(db, 0);
        // The store is a cache of what the disk holds: a commit waits for no sync, and a file that a
        // power cut left damaged is rebuilt like any damaged one.
        exec(db, "PRAGMA synchronous = OFF");
    }
    return db;
}

// `keep` goes on with the file, `rebuild` deletes it and starts an empty one, and `held` means
// another connection has it locked: it is left untouched and the open fails.
enum class Content { keep, rebuild, held };

// Whether what the file holds can stay: our layout, or nothing of anyone's.
Content judge_content(sqlite3* db) {
    // sqlite3_open_v2 reads nothing yet, so a damaged file or one that is no database shows itself
    // at this first query.
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    std::set<std::string> names;
    while (tables.step()) names.insert(tables.text(0));
    // A lock says nothing about the content, so it must not lead to the file's deletion; other
    // failures do.
    if (!tables.ok()) return busy_code(tables.code()) ? Content::held : Content::rebuild;
    // Names that begin with sqlite_ are SQLite's own tables and may stand beside ours.
    for (const auto& name : names)
        if (name != "meta" && name != "files" && name != "recent" && !name.starts_with("sqlite_"))
            return Content::rebuild;  // another program's database
    if (names.contains("meta")) {
        Statement version(db, "SELECT value FROM meta WHERE key = 'version'");
        if (version.step() && version.text(0) == kVersion) return Content::keep;
        // The version could not be read because of a lock, which is not the same as a wrong
        // version.
        if (busy_code(version.code())) return Content::held;
    }
    // Without a readable matching version, rows in `files` cannot be relied on. With no such
    // table, as in a file just created, there is nothing to misread and bring_to_layout adds what
    // is lacking.
    return names.contains("files") ? Content::rebuild : Content::keep;
}

// The rows live in key order (a table without row ids), so the start's one pass over them reads the
// file front to back. A `files` table of the earlier form keeps its rows: they are copied over.
StoreResult<void> files_in_key_order(sqlite3* db) {
    // Runs inside the transaction of bring_to_layout, so a failure between the rename and the drop
    // leaves the old table as it was.
    bool exists = false;
    std::string sql;
    {
        // The text is copied out and the statement closed at the end of this block, before the
        // table is renamed or dropped.
        Statement form(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'files'");
        exists = form.step();
        if (!form.ok()) return std::unexpected(store_error("the files", db));
        if (exists) sql = form.text(0);
    }
    // SQLite keeps a table's CREATE text in sqlite_master, so the clause found there tells the
    // form. kCreate must go on spelling it this way, or each open would copy the whole table
    // again.
    if (exists && sql.find("WITHOUT ROWID") != std::string::npos) return {};
    constexpr const char* kCreate =
        "CREATE TABLE files (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID";
    // Either a new store or one whose rows were just dropped for their form.
    if (!exists) {
        if (!exec(db, kCreate)) return std::unexpected(store_error("the files", db));
        return {};
    }
    if (!exec(db, "ALTER TABLE files RENAME TO files_by_row") || !exec(db, kCreate) ||
        !exec(db, "INSERT OR REPLACE INTO files (key, value) SELECT key, value FROM files_by_row") ||
        !exec(db, "DROP TABLE files_by_row"))
        return std::unexpected(store_error("the files", db));
    return {};
}

// One write transaction covers all steps: the file ends with the full layout or stays as it was.
// On a store already in this layout the tables and their rows stay and the three `meta` rows are
// written anew.
StoreResult<void> bring_to_layout(sqlite3* db, const fs::path& root) {
    Transaction transaction(db);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db));
    if (!exec(db, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"))
        return std::unexpected(store_error("the metadata", db));
    // Stays false when `meta` has no such row. The old value has to be read before the loop below
    // overwrites it.
    bool same_form = false;
    {
        // Closed before the tables change: an open read holds them.
        Statement form(db, "SELECT value FROM meta WHERE key = 'files'");
        same_form = form.step() && form.text(0) == kRowForm;
        if (!form.ok()) return std::unexpected(store_error("the metadata", db));
    }
    if (!same_form && !exec(db, "DROP TABLE IF EXISTS files"))
        return std::unexpected(store_error("the files", db));
    // A path may hold bytes that are not UTF-8, and the column is text. The string is a named
    // local because the loop's pairs hold views of it.
    const std::string root_text = app::to_valid_utf8(root.string());
    for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"version", kVersion},
                                     {"files", kRowForm},
                                     {"root", root_text}}) {
        Statement row(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
        if (!row.bind(1, key).bind(2, value).run()) return std::unexpected(store_error("the metadata", db));
    }
    // Comes after the possible drop above, so it also makes the table again when the row form
    // changed.
    if (auto keyed = files_in_key_order(db); !keyed) return std::unexpected(keyed.error());
    if (!exec(db, "CREATE TABLE IF NOT EXISTS recent (seq INTEGER PRIMARY KEY, path TEXT NOT NULL)"))
        return std::unexpected(store_error("the recent files", db));
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db));
    return {};
}

}  // namespace

namespace {

// The general writer, for what the direct one leaves to it (text that is not UTF-8).
std::string encode_with_json(const FileRecord& record) {
    nlohmann::ordered_json value;
    value["size"] = record.size;
    value["mtime_ms"] = record.mtime_ms;
    auto symbols = nlohmann::ordered_json::array();
    for (const auto& symbol : record.symbols) symbols.push_back(syntax::to_json(symbol));
    value["symbols"] = std::move(symbols);
    return value.dump();
}

template <class Number>
void put_number(std::string& out, Number value) {
    // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so to_chars does not run out of room and its error can be ignored.
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    out.append(digits, end);
}

// A JSON string as the JSON library writes one: UTF-8 kept, quote, backslash and control characters
// escaped.
void put_string(std::string& out, std::string_view text) {
    // Copies bytes from 0x80 up unchanged, so the text must be checked as UTF-8 before it comes
    // here.
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20) {
            out += c;
        } else {
            static constexpr std::string_view kShort = "btnvfr";
            if (byte >= 8 && byte <= 13 && byte != 11) {
                out += '\\';
                out += kShort[byte - 8];
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            }
        }
    }
    out += '"';
}

void put_position(std::string& out, const syntax::Pos& pos) {
    out += R"({"line":)";
    put_number(out, pos.line);
    out += R"(,"col":)";
    put_number(out, pos.col);
    out += '}';
}

}  // namespace

// The member order and the spelling without blanks are a contract with RowReader. If one changes
// without the other, rows still decode, but through the far slower JSON parser. The names and
// containers are checked before anything is written, since put_string does not validate them.
std::string encode_file_record(const FileRecord& record) {
    for (const auto& symbol : record.symbols)
        if (!app::is_valid_utf8(symbol.name) || (symbol.container && !app::is_valid_utf8(*symbol.container)))
            return encode_with_json(record);
    std::string out;
    out.reserve(128);
    out += R"({"size":)";
    put_number(out, record.size);
    out += R"(,"mtime_ms":)";
    put_number(out, record.mtime_ms);
    out += R"(,"symbols":[)";
    for (std::size_t i = 0; i < record.symbols.size(); ++i) {
        const auto& symbol = record.symbols[i];
        out += i ? R"(,{"name":)" : R"({"name":)";
        put_string(out, symbol.name);
        out += R"(,"kind":")";
        // The name is found by the enum's number, so the table must keep the enum's order;
        // RowReader::kind goes back the same way.
        out += syntax::kSymbolKindNames[static_cast<std::size_t>(symbol.kind)];
        out += R"(","container":)";
        // No container is written as null, an empty one as "", and the reader keeps the two apart.
        if (symbol.container)
            put_string(out, *symbol.container);
        else
            out += "null";
        out += R"(,"range":{"start":)";
        put_position(out, symbol.range.start);
        out += R"(,"end":)";
        put_position(out, symbol.range.end);
        out += "}}";
    }
    out += "]}";
    return out;
}

namespace {

// Reads the row exactly as encode_file_record writes it, without a JSON parser: nearly every row of
// a warm start. It gives up (and the general reader decides) at anything else: another member
// order, blanks, escapes in a string, a number with a sign or leading zero.
class RowReader {
public:
    explicit RowReader(std::string_view text) : text_(text) {}

    // Moves at_ only on a match, so a caller can try one text and then another at the same place.
    // at_ never passes the end, which substr requires, and a text cut short simply does not match.
    bool literal(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }
    template <class Number>
    bool number(Number& value) {
        const char* first = text_.data() + at_;
        const char* last = text_.data() + text_.size();
        // from_chars would take a minus sign for a signed field. A negative time therefore fails
        // here and is read by the general reader.
        if (first == last || *first < '0' || *first > '9') return false;
        // "0" passes and "07" does not, as in JSON.
        if (*first == '0' && last - first > 1 && first[1] >= '0' && first[1] <= '9') return false;
        auto [end, error] = std::from_chars(first, last, value);
        // Reached with digits in place, this is a value too large for the field, such as 2^64 for
        // a size.
        if (error != std::errc()) return false;
        at_ += static_cast<std::size_t>(end - first);
        return true;
    }
    bool string(std::string& value) {
        // The scan can look for a bare quote byte, since the bytes of a multi-byte UTF-8 character
        // are all 0x80 or more. The UTF-8 check is skipped for plain ASCII, which is valid as it
        // stands.
        if (!literal("\"")) return false;
        bool wide = false;
        for (std::size_t end = at_; end < text_.size(); ++end) {
            const auto byte = static_cast<unsigned char>(text_[end]);
            if (byte == '"') {
                const auto body = text_.substr(at_, end - at_);
                if (wide && !app::is_valid_utf8(body)) return false;
                value.assign(body);
                at_ = end + 1;
                return true;
            }
            // A name with an escape needs decoding, so the row is left to the general reader.
            if (byte == '\\' || byte < 0x20) return false;
            wide |= byte >= 0x80;
        }
        return false;
    }
    bool kind(syntax::SymbolKind& kind) {
        // The opening quote was part of the literal before; this takes the name and its closing
        // quote.
        const auto close = text_.find('"', at_);
        if (close == std::string_view::npos) return false;
        const auto name = text_.substr(at_, close - at_);
        for (std::size_t i = 0; i < syntax::kSymbolKindNames.size(); ++i)
            if (syntax::kSymbolKindNames[i] == name) {
                kind = static_cast<syntax::SymbolKind>(i);
                at_ = close + 1;
                return true;
            }
        return false;
    }
    bool position(syntax::Pos& pos) {
        return literal(R"({"line":)") && number(pos.line) && literal(R"(,"col":)") && number(pos.col) &&
               literal("}");
    }
    // On false the symbol may be partly filled, and the caller gives up the whole record with it.
    bool symbol(syntax::Symbol& symbol) {
        if (!literal(R"({"name":)") || !string(symbol.name) || !literal(R"(,"kind":")") ||
            !kind(symbol.kind) || !literal(R"(,"container":)"))
            return false;
        // The text null without quotes leaves the container unset; a container named null stands
        // in quotes and goes the other way.
        if (!literal("null")) {
            symbol.container.emplace();
            if (!string(*symbol.container)) return false;
        }
        return literal(R"(,"range":{"start":)") && position(symbol.range.start) && literal(R"(,"end":)") &&
               position(symbol.range.end) && literal("}}");
    }
    bool at_end() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<FileRecord> decode_written_record(std::string_view text) {
    RowReader in(text);
    FileRecord record;
    if (!in.literal(R"({"size":)") || !in.number(record.size) || !in.literal(R"(,"mtime_ms":)") ||
        !in.number(record.mtime_ms) || !in.literal(R"(,"symbols":[)"))
        return std::nullopt;
    // An empty list closes at once. Otherwise a symbol must follow the bracket and each comma, so
    // a trailing comma fails.
    if (!in.literal("]")) {
        do {
            if (!in.symbol(record.symbols.emplace_back())) return std::nullopt;
        } while (in.literal(","));
        if (!in.literal("]")) return std::nullopt;
    }
    // Bytes after the closing brace refuse the row as well.
    if (!in.literal("}") || !in.at_end()) return std::nullopt;
    // The map keeps every record for the run: no room past the last symbol.
    record.symbols.shrink_to_fit();
    return record;
}

}  // namespace

// The general reader starts over from the first byte, so nothing of a failed direct read remains.
// Nothing is returned for a row that neither can read.
std::optional<FileRecord> decode_file_record(std::string_view text) {
    if (auto written = decode_written_record(text)) return written;
    // Members named twice are refused: count them from the parser's own callback.
    bool repeated = false;
    // A stack with one set of names for each object now open. In {"size":1,"size":2} the second
    // insert fails and sets `repeated`, where the parser alone would keep one value silently. The
    // "line" of a start and that of an end fall in different sets and do not clash.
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
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    auto value = nlohmann::json::parse(text, callback, false);
    if (value.is_discarded() || repeated) return std::nullopt;
    const nlohmann::json *size = nullptr, *mtime = nullptr, *symbols = nullptr;
    // A record may also be an array of the three values in the order size, time, symbols.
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
    // A size must be a whole number not below zero, while a time may be negative, for files dated
    // before 1970.
    if (!size->is_number_unsigned() || !mtime->is_number_integer() || !symbols->is_array())
        return std::nullopt;
    // Members named twice were refused above, at every depth: each symbol is read as it stands.
    FileRecord record{size->get<std::uint64_t>(), mtime->get<std::int64_t>(), {}};
    record.symbols.reserve(symbols->size());
    for (const auto& item : *symbols) {
        auto symbol = syntax::read_symbol(item);
        // One symbol that cannot be read refuses the record, so that a shortened symbol list is
        // not taken for the file's.
        if (!symbol) return std::nullopt;
        record.symbols.push_back(std::move(*symbol));
    }
    return record;
}

// sqlite3_close_v2 accepts a null connection.
IndexStore::~IndexStore() { sqlite3_close_v2(db_); }

// Fails when another connection holds the file, when a new file cannot be made, or when the layout
// cannot be written. A file that cannot be opened at first counts as one to rebuild.
StoreResult<std::unique_ptr<IndexStore>> IndexStore::open(const fs::path& file, const fs::path& root) {
    int rc = SQLITE_OK;
    sqlite3* db = open_file(file, rc);
    Content content = rc == SQLITE_OK ? judge_content(db) : Content::rebuild;
    if (content == Content::held) {
        // The message belongs to the connection, so it is copied before the close.
        auto error = store_error("a read", db);
        sqlite3_close_v2(db);
        return std::unexpected(error);
    }
    if (content == Content::rebuild) {
        // Closed before the removal. The journal has to go with the file: SQLite could take a
        // leftover one for the new file's and roll its old pages back into it.
        sqlite3_close_v2(db);
        std::error_code ec;
        fs::remove(file, ec);
        fs::remove(fs::path(file.string() + "-journal"), ec);
        db = open_file(file, rc);
        if (rc != SQLITE_OK) {
            // With no connection at all there is no message to ask for, so the code's general text
            // stands in.
            auto error = store_error("it cannot be created", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            return std::unexpected(error);
        }
    }
    // From here the store owns the connection, and a failed layout closes it on return.
    std::unique_ptr<IndexStore> store(new IndexStore(db));
    if (auto laid = bring_to_layout(db, root); !laid) return std::unexpected(laid.error());
    return store;
}

// Hands out one record at a time, so the whole table need not be in memory twice. `row` runs with
// the lock held, and its key is a view of the current row that ends with the call. A row that
// cannot be decoded is skipped without an error; a failure of SQLite is reported after the rows
// before it were already handed out.
StoreResult<void> IndexStore::read_file_rows(
    const std::function<void(std::string_view key, FileRecord&& record)>& row) {
    std::lock_guard held(lock_);
    Statement all(db_, "SELECT key, value FROM files ORDER BY key");
    if (!all.ok()) return std::unexpected(store_error("the files", db_));
    while (all.step())
        if (auto record = decode_file_record(all.view(1))) row(all.view(0), std::move(*record));
    if (!all.ok()) return std::unexpected(store_error("a file row", db_));
    return {};
}

StoreResult<std::map<std::string, FileRecord>> IndexStore::read_file_rows() {
    std::map<std::string, FileRecord> rows;
    // The rows come in key order: each goes in at the map's end.
    auto read = read_file_rows([&](std::string_view key, FileRecord&& record) {
        // SQLite's default text order compares bytes, as std::string does, so the hint is right
        // and the insert needs no search.
        rows.emplace_hint(rows.end(), key, std::move(record));
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

// Removals and updates land together or not at all, so a reader of the file does not meet half a
// batch.
StoreResult<void> IndexStore::write_file_rows(const std::vector<std::pair<std::string, FileRecord>>& updates,
                                              const std::vector<std::string>& removals) {
    if (updates.empty() && removals.empty()) return {};
    std::lock_guard held(lock_);
    Transaction transaction(db_);
    if (!transaction.begun()) return std::unexpected(store_error("a transaction", db_));
    // The removals run first, so a key in both lists ends with its updated record.
    Statement remove(db_, "DELETE FROM files WHERE key = ?1");
    for (const auto& key : removals)
        if (!remove.reset().bind(1, key).run()) return std::unexpected(store_error("a file row", db_));
    Statement insert(db_, "INSERT OR REPLACE INTO files (key, value) VALUES (?1, ?2)");
    std::string value;
    for (const auto& [key, record] : updates) {
        value = encode_file_record(record);
        if (!insert.reset().bind(1, key).bind_blob(2, value).run())
            return std::unexpected(store_error("a file row", db_));
    }
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db_));
    return {};
}

// Newest first, because save_recent_row gives the latest mark the highest seq.
StoreResult<std::vector<std::string>> IndexStore::read_recent_rows() {
    std::lock_guard held(lock_);
    std::vector<std::string> rows;
    Statement all(db_, "SELECT path FROM recent ORDER BY seq DESC");
    if (!all.ok()) return std::unexpected(store_error("the recent files", db_));
    while (all.step()) rows.push_back(all.text(0));
    if (!all.ok()) return std::unexpected(store_error("a recent row", db_));
    return rows;
}

// Moves the key to the newest place. With rows 0 a, 1 b, 2 c, marking a deletes row 0 and adds row
// 3 a, so the list reads a, c, b.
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
    // Taken from all rows as they were before the delete, so the new number is above any in the
    // table.
    const std::int64_t next = rows.empty() ? 0 : rows.back().first + 1;
    // `path` is not unique in this table: without the delete a file marked twice would be listed
    // twice.
    Statement drop(db_, "DELETE FROM recent WHERE path = ?1");
    if (!drop.bind(1, key).run()) return std::unexpected(store_error("a recent row", db_));
    Statement insert(db_, "INSERT INTO recent (seq, path) VALUES (?1, ?2)");
    if (!insert.bind(1, next).bind(2, key).run()) return std::unexpected(store_error("a recent row", db_));
    std::vector<std::int64_t> others;
    for (const auto& [seq, path] : rows)
        if (path != key) others.push_back(seq);
    // Deletes the oldest of the others until they and the new row fit the limit. Were the limit 3
    // with four others, i + 2 < 4 holds for i = 0 and 1: two go, and two remain beside the new
    // one.
    for (std::size_t i = 0; others.size() >= kRecentLimit && i + (kRecentLimit - 1) < others.size(); ++i) {
        Statement old(db_, "DELETE FROM recent WHERE seq = ?1");
        if (!old.bind(1, others[i]).run()) return std::unexpected(store_error("a recent row", db_));
    }
    if (!transaction.commit()) return std::unexpected(store_error("the commit", db_));
    return {};
}

// A key that is not in the list deletes nothing and still succeeds.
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

// The root's key text names its folder, so roots with different keys keep separate stores.
fs::path index_store_dir(const fs::path& data_folder, const fs::path& root) {
    return data_folder / "index" / index_root_key(root);
}

// The key must be relative: joined to an absolute one, the root would be dropped from the path.
std::string key_absolute_text(const fs::path& root, std::string_view key) {
    return app::path_to_text((root / fs::path(std::string(key))).native());
}

}  // namespace tarnwick::editor::index
