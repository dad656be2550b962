/*
 * Turns request paths into table paths, finds and decompresses the file behind them, and composes
 * the policy header for a page. Requests pass through table_path_of first, then through a list of
 * fallback names that ends at the index page. The overloads without a table argument forward to
 * the ones that take it, using the embedded table. Page paths for the policy functions are
 * compared as they stand, without that normalization.
 */
#include "shell/context/assets.h"

#include <brotli/decode.h>

#include <array>

#include "core/percent.h"
#include "core/utf8.h"

namespace tarnwick::app::context {

namespace {

std::string joined(std::string_view base, std::string_view suffix) {
    std::string s(base);
    s += suffix;
    return s;
}

}  // namespace

std::string table_path_of(std::string_view request_path) {
    // The cut comes before decoding, so an escaped question mark or hash stays part of the file
    // name. As an example, /docs//a%20b/?x=1 becomes /docs/a b.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = to_valid_utf8(percent_decode_lenient(path));
    // Reached for an empty path and for a single slash, whose only character was dropped above.
    if (decoded.empty()) return "/index.html";
    std::string out;
    std::size_t start = decoded.starts_with('/') ? 1 : 0;
    // The bound is inclusive so that start may equal the size; that pass sees an empty part, and
    // start then moves past the end and stops the loop.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string_view part = std::string_view(decoded).substr(start, end - start);
        // Empty and single-dot components vanish, while a double dot is kept as an ordinary name
        // and is not resolved against its parent.
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        start = end + 1;
    }
    // Paths such as // or /. have content but no components left, and give a lone slash instead of
    // the index name.
    return out.empty() ? "/" : out;
}

// An unknown path yields the index page rather than null, so a caller cannot tell from the pointer
// alone that the name was missing. The result points into the table, not at the temporary
// candidate strings.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path) {
    std::string path = table_path_of(request_path);
    for (const auto& candidate : {path, joined(path, ".html"), joined(path, "/index.html")}) {
        if (const Asset* asset = table.find(candidate)) return asset;
    }
    return table.find("/index.html");
}

const Asset* resolve_asset(std::string_view request_path) {
    return resolve_asset(embedded_assets(), request_path);
}

// Walks the candidates itself instead of calling resolve_asset, because it must go on to the next
// name when a file exists but does not decode. A request for the index page itself may try that
// entry twice, which changes nothing but the time of a failure.
Result<LoadedAsset> load_asset(const AssetTable& table, std::string_view request_path) {
    std::string path = table_path_of(request_path);
    for (const auto& candidate :
         {path, joined(path, ".html"), joined(path, "/index.html"), std::string("/index.html")}) {
        const Asset* asset = table.find(candidate);
        if (!asset) continue;
        if (auto bytes = decode_asset(*asset)) return LoadedAsset{asset, std::move(*bytes)};
    }
    return std::unexpected(errors::io_error("no front-end file for " + path));
}

Result<LoadedAsset> load_asset(std::string_view request_path) {
    return load_asset(embedded_assets(), request_path);
}

std::optional<std::string> get_asset(const AssetTable& table, std::string_view path) {
    const Asset* asset = table.find(path);
    if (!asset) return std::nullopt;
    return decode_asset(*asset);
}

// The whole compressed input is handed over at once, so a decoder asking for more input means a
// truncated stream, and that ends in nullopt like any other failure.
std::optional<std::string> decode_asset(const Asset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    std::array<std::uint8_t, 64 * 1024> buffer;
    std::size_t available_in = asset.brotli.size();
    const std::uint8_t* next_in = asset.brotli.data();
    BrotliDecoderResult result;
    do {
        // The output window is reset on each pass, while available_in and next_in are advanced by
        // the decoder and must survive between passes.
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result =
            BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is looked at, since the final, successful pass can deliver
        // bytes too. With 60000 of the 65536 bytes still available, 5536 are added.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the end of the stream make it as broken as a truncated one.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

// A file that is truly empty gives the same result as a broken one; decode_asset keeps the two
// apart.
std::string decompress(const Asset& asset) { return decode_asset(asset).value_or(std::string()); }

// Copies the views and not the text, so the table's strings must outlive the list. Duplicates are
// kept.
std::vector<std::string_view> hashes_for_page(const AssetTable& table, std::string_view page_path) {
    std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
    for (const auto& page : table.page_hashes) {
        if (page.page == page_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    }
    return out;
}

// The page path must equal a table entry exactly, as /index.html does; an unlisted page gets a
// policy without hashes. The hashes already carry their quotes and are joined with spaces.
std::string content_security_policy(const AssetTable& table, std::string_view page_path) {
    // Script files load under 'self'; only the page's inline scripts need their hashes. Listing every
    // file's hash too would grow the header past what HTTP peers accept once the page ships hundreds of
    // chunks.
    std::string script_src = "script-src 'self'";
    for (const auto& page : table.page_hashes) {
        if (page.page != page_path) continue;
        for (auto hash : page.hashes) {
            script_src += ' ';
            script_src += hash;
        }
    }
    // Styles stay open to inline sheets: the boot page paints its splash and the cached plugin theme
    // with them, and the editor injects its own.
    return "default-src 'self'; " + script_src +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
           "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

std::string content_security_policy(std::string_view page_path) {
    return content_security_policy(embedded_assets(), page_path);
}

std::string content_security_policy() { return content_security_policy("/index.html"); }

}  // namespace tarnwick::app::context
