/*
 * Reads a tar archive handed over in pieces of any size and passes its files, folders and links to
 * an UnpackTarget as they come. feed is a state machine that gathers a 512-byte header, routes the
 * entry's data, skips the padding and starts again. Long names and extended headers arrive as
 * entries of their own, so their values are stored and used by a following entry. Call finish
 * after the last feed, as only it notices data that stops halfway; once feed has failed, both keep
 * returning that failure.
 */
#include "installer/tar_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::installer {

namespace {

constexpr std::size_t block = 512;
// Long names and extended headers are held whole; no real one comes near this.
constexpr std::uint64_t special_limit = 1 << 20;

AppError tar_failure(std::string text) { return errors::install_archive_invalid("tar: " + std::move(text)); }

const std::string bad_number = "a number in a header is not valid";

// A text field: the bytes before the first NUL, made valid UTF-8.
std::string text_field(std::string_view field) {
    // A field filled to its last byte has no NUL; find then returns npos, and substr takes the
    // whole field.
    return app::to_valid_utf8(field.substr(0, field.find('\0')));
}

// A decimal number with an optional leading "+", digits only, no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so the value never wraps round.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A type flag as a quoted character, escaped when it cannot be shown.
std::string quoted_flag(char flag) {
    const auto byte = static_cast<unsigned char>(flag);
    switch (flag) {
        case '\'':
            return "'\\''";
        case '\\':
            return "'\\\\'";
        case '\t':
            return "'\\t'";
        case '\n':
            return "'\\n'";
        case '\r':
            return "'\\r'";
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + flag + "'";
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "'\\u{%x}'", byte);
    return escaped;
}

}  // namespace

// Reads both number forms of a header. With the top bit of the first byte set, the rest of the
// field is a big-endian binary number; otherwise it is octal text, so "0000644" gives 420.
Result<std::uint64_t> parse_tar_number(std::string_view field) {
    const auto invalid = std::unexpected(errors::archive_entry_refused(std::string("tar: ") + bad_number));
    if (field.empty()) return 0;
    if (static_cast<unsigned char>(field[0]) & 0x80) {
        std::uint64_t value = static_cast<unsigned char>(field[0]) & 0x7F;
        for (std::size_t i = 1; i < field.size(); ++i) {
            // A value below 2^56 has its top eight bits free, so the shift by one byte loses
            // nothing.
            if (value >= (std::uint64_t{1} << 56)) return invalid;
            value = (value << 8) | static_cast<unsigned char>(field[i]);
        }
        return value;
    }
    // Leading blanks are skipped, and the digits end at a NUL or a blank. A field with no digits
    // before that end counts as zero.
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::uint64_t value = 0;
    for (; i < field.size() && field[i] != '\0' && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') return invalid;
        // The top three bits must be clear before the next octal digit is shifted in.
        if (value > (UINT64_MAX >> 3)) return invalid;
        value = (value << 3) | static_cast<std::uint64_t>(field[i] - '0');
    }
    return value;
}

Unpacked<> TarReader::feed(std::string_view bytes) {
    if (failure_) return std::unexpected(*failure_);
    while (!bytes.empty() && state_ != State::done) {
        Unpacked<> step;
        if (state_ == State::header) {
            // A header can be spread over several calls: with 500 bytes already held, only 12 more
            // are taken.
            const auto n = std::min(block - header_.size(), bytes.size());
            header_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (header_.size() == block) {
                step = take_header();
                // Cleared only after take_header returns, because that method and take_entry read
                // through views into this buffer.
                header_.clear();
            }
        } else if (data_left_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, bytes.size()));
            const auto piece = bytes.substr(0, n);
            bytes.remove_prefix(n);
            data_left_ -= n;
            if (use_ == Use::file) step = target_.write(piece);
            if (use_ == Use::special) special_.append(piece);
            // The entry ends with its last data byte; the padding is skipped afterwards.
            if (step && data_left_ == 0) step = end_entry_data();
        } else {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(padding_left_, bytes.size()));
            bytes.remove_prefix(n);
            padding_left_ -= n;
        }
        // Also covers entries without data or padding, for which take_header has just set the data
        // state. Without this step the padding branch would take zero bytes on every turn and the
        // loop would not end.
        if (step && state_ == State::data && data_left_ == 0 && padding_left_ == 0) state_ = State::header;
        if (!step) {
            failure_ = step.error();
            return step;
        }
    }
    return {};
}

// An archive that stops exactly between entries is accepted even without a closing zero block.
// Missing padding counts as a stop in the middle of an entry.
Unpacked<> TarReader::finish() {
    if (failure_) return std::unexpected(*failure_);
    if (state_ == State::header && !header_.empty())
        return std::unexpected(tar_failure("the data ends in the middle of a header"));
    if (state_ == State::data) return std::unexpected(tar_failure("the data ends in the middle of an entry"));
    return {};
}

Unpacked<> TarReader::take_header() {
    const std::string_view h = header_;
    if (std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; })) {
        // One zero block ends the archive; what follows is not read.
        state_ = State::done;
        return {};
    }
    std::uint64_t sum = 0;
    // The checksum's own eight bytes, 148 to 155, count as blanks (32 each), because the sum is
    // defined that way.
    for (std::size_t i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? 32u : static_cast<unsigned char>(h[i]);
    auto checksum = parse_tar_number(h.substr(148, 8));
    if (!checksum) return std::unexpected(errors::install_archive_invalid(checksum.error().message()));
    if (*checksum != sum) return std::unexpected(tar_failure("the checksum of a header does not match"));

    const char type = h[156];
    std::uint64_t size = 0;
    // Types '1' to '6' (links, devices, folders and FIFOs) are taken to have no data, and their
    // size field is not read.
    if (type < '1' || type > '6') {
        if (pax_size_) {
            size = *pax_size_;
            pax_size_.reset();
        } else {
            auto field = parse_tar_number(h.substr(124, 12));
            if (!field) return std::unexpected(errors::install_archive_invalid(field.error().message()));
            size = *field;
        }
    }
    data_left_ = size;
    // The outer remainder turns a full block into none: size 700 needs 324 bytes of padding, size
    // 1024 needs 0.
    padding_left_ = (block - size % block) % block;
    // Data is skipped unless something below claims it, so entries that are passed over need no
    // handling of their own.
    use_ = Use::skip;
    if (type == 'K' || type == 'L' || type == 'x') {
        // Refused before any of the data is gathered, which keeps `special_` within the limit.
        if (size > special_limit)
            return std::unexpected(
                tar_failure("a long name or extended header is larger than the reader takes"));
        use_ = Use::special;
        special_type_ = type;
        special_.clear();
    } else if (type != 'g') {
        TRY_VOID(take_entry(type, size));
    }
    state_ = State::data;
    // feed ends an entry when its last data byte arrives, which never happens for an empty one. An
    // empty file still needs its end_file call.
    if (data_left_ == 0) return end_entry_data();
    return {};
}

Unpacked<> TarReader::take_entry(char type, std::uint64_t size) {
    const std::string_view h = header_;
    std::string name;
    // A path from an extended header goes before a GNU long name, and that before the header's own
    // field. The link target below follows the same order.
    if (pax_path_) {
        name = *pax_path_;
    } else if (long_name_) {
        name = *long_name_;
    } else {
        // GNU headers ("ustar  ") keep other fields where ustar keeps the prefix.
        const auto prefix = text_field(h.substr(345, 155));
        name = text_field(h.substr(0, 100));
        if (h.substr(257, 6) == std::string_view("ustar\0", 6) && !prefix.empty()) name = prefix + "/" + name;
    }
    std::string link = pax_link_ ? *pax_link_ : long_link_ ? *long_link_ : text_field(h.substr(157, 100));
    // These values belong to one entry only, so they are dropped before any of the returns below.
    pax_path_.reset();
    pax_link_.reset();
    long_name_.reset();
    long_link_.reset();

    auto rel = sanitize_entry_path(name);
    if (!rel) return std::unexpected(errors::install_archive_invalid(rel.error().message()));
    // A trailing slash makes the entry a folder whatever its type flag says. Any data it has is
    // skipped, since `use_` is left as it was.
    if (name.ends_with('/')) return target_.make_folder(*rel);
    switch (type) {
        case '\0':
        case '0':
        case '7': {
            if (rel->empty()) return std::unexpected(tar_failure("a file without a name"));
            auto mode = parse_tar_number(h.substr(100, 8));
            if (!mode) return std::unexpected(errors::install_archive_invalid(mode.error().message()));
            // One execute bit for owner, group or others is enough: 0755 is executable, 0644 is
            // not. `use_` changes only after the target has accepted the file.
            TRY_VOID(target_.begin_file(*rel, size, (*mode & 0111) != 0));
            use_ = Use::file;
            return {};
        }
        case '1':
            if (rel->empty()) return std::unexpected(tar_failure("a link without a name"));
            return target_.make_hard_link(*rel, link);
        case '2':
            if (rel->empty()) return std::unexpected(tar_failure("a link without a name"));
            std::replace(link.begin(), link.end(), '\\', '/');
            return target_.unpack_symlink(*rel, link);
        case '3':
        case '4':
        case '6':
            // Devices and FIFOs are passed over.
            return {};
        case '5':
            return target_.make_folder(*rel);
        default:
            return std::unexpected(
                tar_failure("an entry of type " + quoted_flag(type) + " is not supported"));
    }
}

Unpacked<> TarReader::end_entry_data() {
    const auto use = std::exchange(use_, Use::skip);
    if (use == Use::file) return target_.end_file();
    if (use != Use::special) return {};
    if (special_type_ == 'L') long_name_ = text_field(special_);
    if (special_type_ == 'K') long_link_ = text_field(special_);
    if (special_type_ == 'x') return read_pax_records();
    return {};
}

// Each record is "LENGTH KEY=VALUE" and a newline, where the length counts the whole record
// including its own digits: "12 path=a/b" with its newline is 12 bytes.
Unpacked<> TarReader::read_pax_records() {
    const auto invalid = [] { return std::unexpected(tar_failure("an extended header is not valid")); };
    const std::string_view data = special_;
    std::map<std::string, std::string> records;
    std::size_t q = 0;
    while (q < data.size()) {
        const auto space = data.find(' ', q);
        if (space == std::string_view::npos) return invalid();
        const auto length_text = data.substr(q, space - q);
        const auto length = parse_decimal(length_text);
        // The length must reach past its own digits and stay within the data. That also makes `q`
        // advance on every turn.
        if (!length || *length <= length_text.size() || *length > data.size() - q) return invalid();
        const auto end = q + static_cast<std::size_t>(*length);
        if (space + 1 > end) return invalid();
        auto record = app::to_valid_utf8(data.substr(space + 1, end - space - 1));
        while (record.ends_with('\n')) record.pop_back();
        const auto equals = record.find('=');
        if (equals == std::string::npos) return invalid();
        // The first "=" splits the record, so a value may contain more of them. When a key is
        // repeated, the last value stays.
        records[record.substr(0, equals)] = record.substr(equals + 1);
        q = end;
    }
    const auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = records.find(key);
        if (it == records.end()) return std::nullopt;
        return it->second;
    };
    // Each extended header replaces all three values, and a key it lacks clears what an earlier
    // one set.
    pax_path_ = value("path");
    pax_link_ = value("linkpath");
    pax_size_.reset();
    if (auto size = value("size")) {
        pax_size_ = parse_decimal(*size);
        if (!pax_size_) return std::unexpected(tar_failure("a size is not valid"));
    }
    return {};
}

// For an archive already wholly in memory: one feed, then the check for a cut-off end.
Unpacked<> unpack_tar(std::string_view bytes, UnpackTarget& target) {
    TarReader reader(target);
    TRY_VOID(reader.feed(bytes));
    return reader.finish();
}

}  // namespace tarnwick::installer
