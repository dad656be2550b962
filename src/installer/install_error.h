// The tools installer's own error, whose text is what the user reads. The archive readers raise two
// of its variants: a fault of the archive data and a failure of the file system.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tarnwick::installer {

enum class InstallErrorKind : std::uint8_t { Archive, Io };

struct InstallError {
    InstallErrorKind kind = InstallErrorKind::Io;
    // Archive: the reader's message ("xz: ...", "tar: ..."); Io: the system's text.
    std::string detail;

    static InstallError archive(std::string message) {
        return {InstallErrorKind::Archive, std::move(message)};
    }
    static InstallError io(std::string message) { return {InstallErrorKind::Io, std::move(message)}; }

    // "the archive could not be unpacked: xz: ..." for Archive; the system's text as it is for Io.
    std::string text() const;

    friend bool operator==(const InstallError&, const InstallError&) = default;
};

template <class T = void>
using Unpacked = std::expected<T, InstallError>;

// The most bytes one archive unpacks to: 1 GiB, reaching it exactly being allowed. It bounds each
// decoder's output and the file bytes an archive writes.
inline constexpr std::uint64_t unpack_budget = std::uint64_t{1} << 30;

}  // namespace tarnwick::installer
