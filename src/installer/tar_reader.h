// The tar reader: ustar headers, pax extended headers ("path", "linkpath" and "size" records), GNU
// long names and base-256 numbers. It is fed the decoded bytes piece by piece and hands each entry
// to the unpack target as its data arrives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "installer/install_error.h"
#include "installer/unpack_target.h"

namespace tarnwick::installer {

// A numeric header field: octal text, or GNU base-256 when its first byte has the high bit set; a
// field that is neither is errors::archive_entry_refused.
Result<std::uint64_t> parse_tar_number(std::string_view field);

class TarReader {
public:
    explicit TarReader(UnpackTarget& target) : target_(target) {}

    // The next bytes of the archive. After a failure nothing more is read and the failure stays.
    Unpacked<> feed(std::string_view bytes);
    // The archive ended here.
    Unpacked<> finish();

private:
    enum class State { header, data, done };
    // What the current entry's data is for.
    enum class Use { skip, file, special };

    Unpacked<> take_header();
    Unpacked<> take_entry(char type, std::uint64_t size);
    Unpacked<> end_entry_data();
    Unpacked<> read_pax_records();

    UnpackTarget& target_;
    State state_ = State::header;
    std::optional<AppError> failure_;
    std::string header_;
    // The entry being read: its data still to come, then its padding to 512.
    Use use_ = Use::skip;
    char special_type_ = 0;
    std::uint64_t data_left_ = 0;
    std::uint64_t padding_left_ = 0;
    std::string special_;
    // Overrides carried from special headers to the next ordinary entry.
    std::optional<std::string> pax_path_, pax_link_, long_name_, long_link_;
    std::optional<std::uint64_t> pax_size_;
};

// A whole tar archive held in memory.
Unpacked<> unpack_tar(std::string_view bytes, UnpackTarget& target);

}  // namespace tarnwick::installer
