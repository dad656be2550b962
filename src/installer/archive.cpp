#include "installer/archive.h"

#include <optional>

#include "core/try.h"
#include "installer/decoders.h"
#include "installer/tar_reader.h"
#include "installer/unpack_target.h"
#include "installer/zip_reader.h"

namespace tarnwick::installer {

namespace {

using Decoder = Decoded (*)(std::string_view, std::uint64_t, const ChunkSink&);

// Decodes the asset, handing each piece to `take` until it first refuses one. The stream is still
// decoded to its end after that, so that damaged data is reported as such rather than as the fault
// it caused in what read it.
template <class Take>
Unpacked<> decode_into(Decoder decode, std::string_view bytes, std::uint64_t limit, Take take) {
    std::optional<AppError> refused;
    auto decoded = decode(bytes, limit, [&](std::string_view piece) {
        if (refused) return;
        auto taken = take(piece);
        if (!taken) refused = std::move(taken).error();
    });
    if (!decoded) return std::unexpected(errors::install_archive_invalid(decoded.error().message()));
    if (refused) return std::unexpected(std::move(*refused));
    return {};
}

Unpacked<> decode_tar(Decoder decode, std::string_view bytes, UnpackTarget& target) {
    TarReader reader(target);
    TRY_VOID(decode_into(decode, bytes, target.budget(),
                         [&](std::string_view piece) { return reader.feed(piece); }));
    return reader.finish();
}

// A File or Gz asset: one program in the folder.
Unpacked<> write_program(ArchiveKind kind, std::string_view bytes, std::string_view file_name,
                         UnpackTarget& target) {
    auto rel = sanitize_entry_path(file_name);
    if (!rel || rel->size() != 1)
        return std::unexpected(errors::install_io(std::string(file_name) + " is not a file name"));
    // The gzip decoder's limit bounds a Gz asset; the budget counts archive entries.
    TRY_VOID(target.begin_file(*rel, 0, true));
    if (kind == ArchiveKind::File) {
        TRY_VOID(target.write(bytes));
    } else {
        TRY_VOID(decode_into(gunzip, bytes, target.budget(),
                             [&](std::string_view piece) { return target.write(piece); }));
    }
    return target.end_file();
}

Unpacked<> unpack_into(ArchiveKind kind, std::string_view bytes, std::string_view file_name,
                       UnpackTarget& target) {
    switch (kind) {
        case ArchiveKind::File:
        case ArchiveKind::Gz:
            return write_program(kind, bytes, file_name, target);
        case ArchiveKind::TarGz:
            return decode_tar(gunzip, bytes, target);
        case ArchiveKind::TarXz:
            return decode_tar(decode_xz, bytes, target);
        case ArchiveKind::TarBz2:
            return decode_tar(decode_bzip2, bytes, target);
        case ArchiveKind::Zip:
        case ArchiveKind::Vsix:
            return unpack_zip(bytes, target);
    }
    return std::unexpected(errors::install_archive_invalid("an archive kind the installer does not know"));
}

}  // namespace

Unpacked<> unpack_archive(ArchiveKind kind, std::string_view bytes, const std::filesystem::path& folder,
                          std::string_view file_name, std::uint64_t budget) {
    auto target = TRY(UnpackTarget::open(folder, budget));
    auto unpacked = unpack_into(kind, bytes, file_name, target);
    if (!unpacked) target.discard();
    return unpacked;
}

}  // namespace tarnwick::installer
