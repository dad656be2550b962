/*
 * Turns the bytes of files into UTF-8 text and back. A file is checked by its metadata, read up to
 * a limit, and decoded by its byte order mark, by the pattern of its zero bytes, as valid UTF-8 or
 * by ICU's guess, in that order, unless the caller names an encoding. The canonical name then
 * selects the way for both directions: code here for the UTF forms and windows-1252, an ICU
 * converter from the table for the others. Decoding puts U+FFFD for what it cannot read, while
 * encoding reports an error for a character that the target lacks.
 */
#include "encodings/encoding.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "core/regular_file.h"
#include "core/utf8.h"

namespace tarnwick::encodings {
namespace {

// `canonical` is the spelling that TextEncoding::name holds and the code compares, case included.
// Several rows may share a converter, as ISO-8859-8 and ISO-8859-8-I do. A row with an empty `icu`
// needs its own branch in decode_unmarked and encode_file_bytes; without one it is read as UTF-8
// and refused on writing.
struct EncodingLabelRow {
    std::string_view canonical;
    std::string_view icu;  // the converter behind it; empty where the code here does the work
    std::initializer_list<std::string_view> labels;
};

// The WHATWG labels (lower case) of each encoding. windows-1252, x-user-defined, the UTF forms and
// "replacement" are ours: ICU maps windows-1252's five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) to
// nothing, the standard to the C1 controls.
const std::array<EncodingLabelRow, 39> kEncodingRows = {{
    {"UTF-8",
     "",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "l2", "latin2"}},
    {"ISO-8859-3",
     "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso8859-3", "iso88593", "iso_8859-3", "l3", "latin3"}},
    {"ISO-8859-4",
     "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso8859-4", "iso88594", "iso_8859-4", "l4", "latin4"}},
    {"ISO-8859-5",
     "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso8859-5", "iso88595", "iso_8859-5"}},
    {"ISO-8859-6",
     "ISO-8859-6",
     {"arabic", "asmo-708", "csisolatinarabic", "ecma-114", "iso-8859-6", "iso8859-6", "iso88596",
      "iso_8859-6"}},
    {"ISO-8859-7",
     "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso8859-7", "iso88597",
      "iso_8859-7", "sun_eu_greek"}},
    {"ISO-8859-8",
     "ISO-8859-8",
     {"csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso8859-8", "iso88598", "iso_8859-8",
      "visual"}},
    {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", "ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15",
     "ISO-8859-15",
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     "windows-874-2000",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     "",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     "windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso8859-9", "iso88599", "iso_8859-9", "l5", "latin5",
      "windows-1254", "x-cp1254"}},
    {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     "windows-936-2000",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
      "x-gbk"}},
    {"gb18030", "gb18030", {"gb18030"}},
    {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     "windows-31j",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR",
     "windows-949-2000",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
      "ksc5601", "ksc_5601", "windows-949"}},
    {"replacement",
     "",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", "", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     "",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
}};
// Kept outside the table, so the two lookups, encoding_row_of and for_label, each test for it
// separately.
const EncodingLabelRow kUserDefined{"x-user-defined", "", {"x-user-defined"}};

// Takes a canonical name, not a label: "latin1" finds nothing here. Null for an unknown name.
const EncodingLabelRow* encoding_row_of(std::string_view canonical) {
    for (const auto& row : kEncodingRows)
        if (row.canonical == canonical) return &row;
    if (canonical == kUserDefined.canonical) return &kUserDefined;
    return nullptr;
}

// Indexed by the byte minus 0x80, so byte 0x80 gives U+20AC. The five holes stand for themselves,
// which lets such bytes survive reading and writing. encode_file_bytes searches the same table
// backwards, so no value may occur twice.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code points of UTF-8 text (which is valid: it came from our own decoders or the page).
std::vector<char32_t> encoding_code_points(std::string_view text) {
    std::vector<char32_t> out;
    // The byte count is an upper bound for the number of characters, so the vector does not grow
    // on the way.
    out.reserve(text.size());
    while (!text.empty()) {
        auto unit = app::decode_utf8(text);
        out.push_back(unit.code_point);
        text.remove_prefix(unit.length);
    }
    return out;
}

// Also the answer when no converter can be had for the encoding. encode_text adds an example
// character to the message.
EditorIoError encoding_unrepresentable(const TextEncoding& encoding) {
    return {"text contains characters not representable in " + encoding.name, editor::IoErrorClass::invalid};
}

// Does not look for a mark: one left in the bytes comes out as U+FEFF, so callers strip it first.
std::string encoding_decode_utf16(std::string_view bytes, bool little) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto unit_at = [&](std::size_t at) {
        auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    };
    while (i + 1 < bytes.size()) {
        char16_t unit = unit_at(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                // The second unit is used up only when it completes the pair. Otherwise the lone
                // high surrogate gives one U+FFFD and the next round reads that unit on its own,
                // so a letter after it is not lost.
                char16_t low = unit_at(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    app::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            out += app::utf8_replacement;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += app::utf8_replacement;
        } else {
            app::append_utf8(out, unit);
        }
    }
    // An odd byte at the end is half a unit and shows as one more U+FFFD.
    if (i < bytes.size()) out += app::utf8_replacement;
    return out;
}

std::string encoding_encode_utf16(std::string_view text, bool little, bool with_bom) {
    std::string out;
    auto put = [&](char16_t unit) {
        auto hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        if (little)
            out += lo, out += hi;
        else
            out += hi, out += lo;
    };
    if (with_bom) put(0xFEFF);
    for (char32_t c : encoding_code_points(text)) {
        // Characters past U+FFFF take two units: U+1F600 leaves 0xF600 after the subtraction,
        // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

struct IcuConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using IcuConverter = std::unique_ptr<UConverter, IcuConverterCloser>;

// Null when ICU does not know the name. The name is copied because ICU wants it closed by a zero,
// which a string_view does not promise.
IcuConverter open_icu_converter(std::string_view icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    IcuConverter converter(ucnv_open(std::string(icu_name).c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// Every byte that ICU cannot read becomes one U+FFFD (ICU's own substitute may be U+001A).
void icu_replacement_to_unicode(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                UConverterCallbackReason reason, UErrorCode* status) {
    // The larger reasons are ICU's notices that a converter is reset, closed or cloned; there is
    // no input to replace then. For the others the status has to be cleared, since ICU takes an
    // error left in it as the order to stop converting.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

std::string icu_decode(std::string_view bytes, std::string_view icu_name) {
    auto converter = open_icu_converter(icu_name);
    // Without a converter the bytes are read as UTF-8 instead of failing, unlike in icu_encode.
    if (!converter) return app::to_valid_utf8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), icu_replacement_to_unicode, nullptr, nullptr, nullptr, &status);
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    const char* source = bytes.data();
    std::string out;
    out.reserve(bytes.size());
    // ICU moves `source` forward itself, so a round after an overflow goes on where the last one
    // stopped, with the target set back to the start of the buffer. Any other status ends the
    // loop. The whole input is there from the start, hence the flush flag in each round.
    for (;;) {
        UChar* target = reinterpret_cast<UChar*>(units.data());
        // Must be reset in each round: ICU functions return at once when they are handed a status
        // that already holds a failure.
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, target + units.size(), &source, bytes.data() + bytes.size(),
                       nullptr, true, &status);
        std::size_t produced = target - reinterpret_cast<UChar*>(units.data());
        // ICU writes units in the machine's byte order and they are read here as little-endian, so
        // this depends on a little-endian machine, as does the way icu_encode hands its units
        // over.
        out += encoding_decode_utf16({reinterpret_cast<const char*>(units.data()), produced * 2}, true);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return out;
}

EncodingResult<std::string> icu_encode(std::string_view text, const TextEncoding& encoding,
                                       std::string_view icu_name) {
    auto converter = open_icu_converter(icu_name);
    if (!converter) return std::unexpected(encoding_unrepresentable(encoding));
    UErrorCode status = U_ZERO_ERROR;
    // With the stop callback an unmappable character ends the conversion with an error; ICU's
    // default would write a substitute and the text would be lost without notice.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Turns off ICU's one-way fallback mappings, which would write a similar character that does
    // not read back as the one in the text.
    ucnv_setFallback(converter.get(), false);
    auto units = encoding_encode_utf16(text, true, false);
    const UChar* source = reinterpret_cast<const UChar*>(units.data());
    const UChar* end = source + units.size() / 2;
    std::string out;
    // Four bytes of room for each UTF-16 unit and a little more; should that not do, the loop
    // empties the buffer and goes on.
    std::string chunk(units.size() * 2 + 32, '\0');
    for (;;) {
        char* target = chunk.data();
        status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter.get(), &target, chunk.data() + chunk.size(), &source, end, nullptr, true,
                         &status);
        out.append(chunk.data(), target - chunk.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        // What was converted so far is dropped, so a caller gets the whole text or none of it.
        if (U_FAILURE(status)) return std::unexpected(encoding_unrepresentable(encoding));
        return out;
    }
}

std::string encoding_lower_ascii(std::string_view text) {
    std::string out(text);
    // The cast keeps bytes from 0x80 up from reaching tolower as negative numbers, for which its
    // behavior is undefined.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The bytes in the encoding, a mark included (no mark is looked for).
std::string decode_unmarked(std::string_view bytes, const TextEncoding& encoding);

// for_label accepts this form of each name in the table: Shift_JIS gives "shift_jis", which is
// among its labels. ReadText carries it, and read_text_file_with_encoding compares against it.
std::string TextEncoding::label() const { return encoding_lower_ascii(name); }

// Blanks around the label and its case do not matter: " Latin1\n" gives windows-1252. An empty or
// unknown label gives none.
std::optional<TextEncoding> TextEncoding::for_label(std::string_view label) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!label.empty() && is_blank(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_blank(label.back())) label.remove_suffix(1);
    auto wanted = encoding_lower_ascii(label);
    for (const auto& row : kEncodingRows)
        for (auto name : row.labels)
            if (name == wanted) return TextEncoding{std::string(row.canonical)};
    if (wanted == "x-user-defined") return TextEncoding{"x-user-defined"};
    return std::nullopt;
}

// What the platform's detector makes of the bytes, when it names a known label.
std::optional<TextEncoding> guess_encoding(std::string_view sample) {
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    if (U_FAILURE(status)) return std::nullopt;
    ucsdet_setText(detector, sample.data(), static_cast<int32_t>(sample.size()), &status);
    // ICU's status is checked at each step because a match or a name is meaningful only after
    // success; a failure on the way ends as no guess.
    const UCharsetMatch* match = U_SUCCESS(status) ? ucsdet_detect(detector, &status) : nullptr;
    const char* name = match && U_SUCCESS(status) ? ucsdet_getName(match, &status) : nullptr;
    std::optional<TextEncoding> found;
    // The name belongs to the detector, so it has to be looked up before the detector is closed.
    // ICU may also name encodings outside the table, such as UTF-32BE, and these count as no
    // guess.
    if (name && U_SUCCESS(status)) found = TextEncoding::for_label(name);
    ucsdet_close(detector);
    return found;
}

TextEncoding detect_file_encoding(std::string_view bytes) {
    // The mark goes first because UTF-16 text is full of zero bytes, which the next test answers
    // with UTF-8. Unmarked UTF-16 is not looked for here, as it is in decode_text_detected.
    if (auto bom = bom_encoding(bytes)) return *bom;
    if (app::is_valid_utf8(bytes) || std::memchr(bytes.data(), 0, bytes.size())) return TextEncoding::utf8();
    // The detector looks at a prefix; 64 KiB is plenty and bounds its work.
    return guess_encoding(bytes.substr(0, 64 * 1024)).value_or(TextEncoding::utf8());
}

// Gives UTF-8 also for a path that cannot be opened as a regular file, so callers learn nothing of
// the failure.
TextEncoding detect_file_encoding_of(const std::filesystem::path& path) {
    auto opened = app::open_regular_file(path);
    if (!opened) return TextEncoding::utf8();
    // The room is not filled first: the detector runs before every diff of a file no editor holds,
    // and zeroing 16 MiB cost more than reading most files.
    std::string bytes;
    // Takes at most the first 16 MiB. The count returned by the callback becomes the string's
    // length, and a failed read leaves it empty.
    bytes.resize_and_overwrite(16 * 1024 * 1024, [&](char* data, std::size_t room) {
        auto got = app::beneath::read_full(opened->fd.get(), data, room);
        return got ? *got : 0;
    });
    return detect_file_encoding(bytes);
}

std::optional<TextEncoding> bom_encoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return TextEncoding{"UTF-8"};
    if (bytes.starts_with("\xFF\xFE")) return TextEncoding{"UTF-16LE"};
    if (bytes.starts_with("\xFE\xFF")) return TextEncoding{"UTF-16BE"};
    return std::nullopt;
}

// Strips a mark only when it belongs to the given encoding. Bytes FF FE read as windows-1252 stay
// and show as the two letters U+00FF and U+00FE.
std::string decode_file_text(std::string_view bytes, const TextEncoding& encoding) {
    if (auto bom = bom_encoding(bytes); bom && *bom == encoding)
        bytes.remove_prefix(encoding.name == "UTF-8" ? 3 : 2);
    return decode_unmarked(bytes, encoding);
}

std::string decode_unmarked(std::string_view bytes, const TextEncoding& encoding) {
    const auto& name = encoding.name;
    if (name == "UTF-8") return app::is_valid_utf8(bytes) ? std::string(bytes) : app::to_valid_utf8(bytes);
    if (name == "UTF-16LE" || name == "UTF-16BE") return encoding_decode_utf16(bytes, name == "UTF-16LE");
    // Whatever the bytes are, the whole input becomes a single U+FFFD; empty input stays empty.
    if (name == "replacement") return bytes.empty() ? std::string() : std::string(app::utf8_replacement);
    if (name == "windows-1252" || name == "x-user-defined") {
        bool user = name == "x-user-defined";
        std::string out;
        out.reserve(bytes.size());
        // Read as unsigned, or the comparisons would see bytes from 0x80 up as negative.
        // x-user-defined moves 0x80 to 0xFF onto U+F780 to U+F7FF; in windows-1252 the table
        // covers 0x80 to 0x9F, and from 0xA0 on the byte is the code point.
        for (unsigned char b : bytes) {
            if (b < 0x80)
                out += static_cast<char>(b);
            else if (user)
                app::append_utf8(out, 0xF780 + (b - 0x80));
            else if (b < 0xA0)
                app::append_utf8(out, kWindows1252High[b - 0x80]);
            else
                app::append_utf8(out, b);
        }
        return out;
    }
    const auto* row = encoding_row_of(name);
    // An unknown name is read as UTF-8 with the broken parts replaced; encode_file_bytes refuses
    // the same name.
    if (!row || row->icu.empty()) return app::to_valid_utf8(bytes);
    return icu_decode(bytes, row->icu);
}

bool looks_binary(std::string_view bytes, const TextEncoding& encoding) {
    // UTF-16 has a zero byte in every ASCII character, so zeros prove nothing there.
    if (encoding.is_utf16()) return false;
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

// `with_bom` counts for the UTF forms only; the other encodings ignore it.
EncodingResult<std::string> encode_file_bytes(std::string_view text, const TextEncoding& encoding,
                                              bool with_bom) {
    const auto& name = encoding.name;
    if (name == "UTF-16LE" || name == "UTF-16BE")
        return encoding_encode_utf16(text, name == "UTF-16LE", with_bom);
    // The text is UTF-8 already, so it is copied as it is. Under "replacement" it is written the
    // same way but without a mark.
    if (name == "UTF-8" || name == "replacement") {
        std::string out = with_bom && name == "UTF-8" ? "\xEF\xBB\xBF" : "";
        out += text;
        return out;
    }
    if (name == "windows-1252" || name == "x-user-defined") {
        bool user = name == "x-user-defined";
        std::string out;
        out.reserve(text.size());
        for (char32_t c : encoding_code_points(text)) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (user) {
                // The mirror of the decoder's range: U+F780 becomes 0x80 and U+F7FF becomes 0xFF,
                // and nothing else above ASCII fits.
                if (c < 0xF780 || c > 0xF7FF) return std::unexpected(encoding_unrepresentable(encoding));
                out += static_cast<char>(c - 0xF780 + 0x80);
            } else if (c >= 0xA0 && c <= 0xFF) {
                out += static_cast<char>(c);
            } else {
                auto at = std::ranges::find(kWindows1252High, static_cast<char16_t>(c));
                // The search sees just the low 16 bits, so the range has to be tested too: U+120AC
                // would be cut to 0x20AC and pass for the euro sign. Of U+0080 to U+009F only the
                // five holes are in the table; the others are refused.
                if (c > 0xFFFF || at == kWindows1252High.end())
                    return std::unexpected(encoding_unrepresentable(encoding));
                // U+2122 stands at index 25 and is written as 0x99.
                out += static_cast<char>(0x80 + (at - kWindows1252High.begin()));
            }
        }
        return out;
    }
    const auto* row = encoding_row_of(name);
    if (!row || row->icu.empty()) return std::unexpected(encoding_unrepresentable(encoding));
    return icu_encode(text, encoding, row->icu);
}

// The result points into `text` or into `storage`, so both must outlive it and `storage` must not
// change while it is in use.
std::string_view normalize_line_endings(std::string_view text, std::string& storage) {
    if (text.find('\r') == std::string_view::npos) return text;
    storage.clear();
    storage.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            storage += '\n';
            // Steps over the line feed of a CRLF, which would otherwise count twice: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            storage += c;
        }
    }
    return storage;
}

std::string normalize_line_endings(std::string_view text) {
    std::string storage;
    auto view = normalize_line_endings(text, storage);
    // The data pointer tells which of the two came back: the filled storage is moved out, the
    // untouched input is copied.
    return view.data() == storage.data() ? std::move(storage) : std::string(view);
}

// Nothing is counted: a single CRLF decides, even among many plain line feeds. It is looked for
// before the lone CR because each CRLF contains one. Text without breaks gives a line feed.
std::string_view detect_line_ending(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos) return "\r\n";
    if (text.find('\r') != std::string_view::npos) return "\r";
    return "\n";
}

std::string decode_diff_output(std::string_view bytes, const TextEncoding& encoding) {
    // A UTF-8 file's diff that is valid UTF-8 reads as it is, unless a line starts with the byte order
    // mark (which a hunk line drops): a big file's diff is megabytes, not worth a string per line.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (encoding.name == "UTF-8" && !bytes.starts_with(kMark) &&
        bytes.find(std::string("\n").append(kMark)) == std::string_view::npos && app::is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Only hunks hold the file's own bytes; the header lines around them are read as UTF-8. Lines
    // of content in a hunk start with a space, a plus or a minus, so they cannot be taken for
    // either marker.
    bool hunk = false;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        // The line keeps its line feed, and a last line without one runs to the end of the bytes.
        auto line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        bytes.remove_prefix(line.size());
        if (line.starts_with("diff --git "))
            hunk = false;
        else if (line.starts_with("@@ "))
            hunk = true;
        // The "@@" line itself already goes through the file's encoding, since text from the file
        // can follow its numbers.
        out += hunk ? decode_file_text(line, encoding) : app::to_valid_utf8(line);
    }
    return out;
}

namespace {

// The core's decoder, with runs of ASCII passed over eight bytes at a time: whole files go through
// here.
bool valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint64_t word;
        if (i + 8 <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, 8);
            // No top bit set means eight ASCII bytes. With any set, one character goes through the
            // decoder and the fast path is tried again behind it; fewer than eight bytes at the
            // end take the slow way too.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const auto unit = app::decode_utf8(bytes.substr(i));
        if (!unit.valid) return false;
        i += unit.length;
    }
    return true;
}

// Taken by value so that valid text, the common case, is moved through without a copy.
std::string take_utf8(std::string bytes) {
    return valid_utf8(bytes) ? std::move(bytes) : app::to_valid_utf8(bytes);
}

// The text is empty, so the `binary` flag alone sets this apart from an empty file.
DecodedText decoded_binary() {
    return {.text = {}, .encoding = TextEncoding::utf8(), .bom = false, .binary = true};
}

// UTF-16 without a mark shows as zero bytes on one side of most pairs of the probed bytes: true
// for little-endian, false for big-endian, none when the zeros have neither shape.
std::optional<bool> unmarked_utf16_little(std::string_view bytes, std::size_t probed) {
    if (bytes.size() < 4) return std::nullopt;
    const std::size_t pairs = probed / 2;
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < pairs * 2; i += 2) {
        if (bytes[i] == 0) ++even;
        if (bytes[i + 1] == 0) ++odd;
    }
    // With 100 pairs, 60 zeros are needed on one side and at most 2 are allowed on the other.
    // Zeros in the second byte of the pairs are the high halves of little-endian units.
    const std::size_t needed = pairs * 3 / 5;
    if (odd >= needed && 50 * even <= pairs) return true;
    if (even >= needed && 50 * odd <= pairs) return false;
    return std::nullopt;
}

// Only the probed start decides; the bytes are then decoded to their end or, without a UTF-16
// shape, not shown as text at all.
DecodedText decode_with_zero_bytes(std::string bytes, std::size_t probed) {
    const auto little = unmarked_utf16_little(bytes, probed);
    if (!little) return decoded_binary();
    return {encoding_decode_utf16(bytes, *little), TextEncoding{*little ? "UTF-16LE" : "UTF-16BE"}, false,
            false};
}

// File names may hold bytes that are not UTF-8, and these must not get into a message.
std::string path_text(const std::filesystem::path& path) { return app::to_valid_utf8(path.string()); }

EditorIoError file_failure(const std::filesystem::path& path, int error) {
    auto failure = editor::editor_io_error_from_io({error, std::generic_category()});
    failure.message = path_text(path) + ": " + failure.message;
    return failure;
}

struct FileBytes {
    std::string bytes;
    // Milliseconds since 1970 with their fraction; stays 0 for a time before that.
    double modified_ms = 0;
};

// The checks on the metadata come first: a folder or a file over the limit is not read at all.
EncodingResult<FileBytes> read_file_bytes(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(file_failure(path, errno));
    if (S_ISDIR(st.st_mode))
        return std::unexpected(
            EditorIoError{path_text(path) + " is a directory", editor::IoErrorClass::invalid});
    // A FIFO, a socket or a device would hold the reading thread: refused before any open, and the
    // open itself checks again what it got.
    auto opened = app::open_regular_file(path);
    if (!opened) {
        // An error that carries a kind brings its own cause and is reported as invalid; one
        // without is a plain system error and is classified by its number.
        if (!opened.error().kind.empty())
            return std::unexpected(EditorIoError{path_text(path) + ": " + opened.error().cause(),
                                                 editor::IoErrorClass::invalid});
        return std::unexpected(file_failure(path, opened.error().error.value()));
    }
    // From here on the metadata is that of the opened file. The path may lead to another file
    // since the first look, and the size and time must belong to the bytes that are read.
    st = opened->status;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (length > kOpenLimitBytes)
        return std::unexpected(EditorIoError{
            path_text(path) + " is too large to open (" + std::to_string(length / 1'048'576) + " MiB)",
            editor::IoErrorClass::too_large});
    FileBytes out;
    if (st.st_mtim.tv_sec >= 0)
        out.modified_ms =
            static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    // The file may grow between the look and the read; what is there up to the limit is taken. The
    // size looked at is read straight into the string, never zero-filled first; once it is read,
    // the end is looked for in a small buffer: growing the string to look would copy the whole file
    // once more. A little room is left after the bytes, so that a line break and an answer's JSON
    // can follow the text without it moving.
    const int fd = opened->fd.get();
    out.bytes.reserve(static_cast<std::size_t>(length) + 4096);
    int failed = 0;
    out.bytes.resize_and_overwrite(static_cast<std::size_t>(length), [&](char* into, std::size_t room) {
        std::size_t got = 0;
        // One read may deliver less than asked for, so it is repeated until the room is full. A
        // file that has shrunk ends it early, and the string gets the shorter length.
        while (got < room) {
            const ssize_t n = ::read(fd, into + got, room - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // The callback can only return a length, so the error is carried out through
                // `failed` and looked at afterwards.
                failed = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    });
    if (failed != 0) return std::unexpected(file_failure(path, failed));
    std::size_t got = out.bytes.size();
    char more[4096];
    // The limit holds here as well: each read asks for no more than what is left of it, so a file
    // that keeps growing cannot keep the loop running past that point.
    while (got < kOpenLimitBytes) {
        const ssize_t n = ::read(fd, more, std::min(sizeof more, kOpenLimitBytes - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(file_failure(path, errno));
        if (n == 0) break;
        out.bytes.append(more, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    return out;
}

// `size` is the number of bytes in the file, mark included, not the length of the decoded text;
// the two flags for big files rest on it.
ReadText read_text_from(std::uint64_t size, double modified_ms, DecodedText decoded) {
    return {.text = std::move(decoded.text),
            .encoding = decoded.encoding.label(),
            .modified_ms = modified_ms,
            .bom = decoded.bom,
            .binary = decoded.binary,
            .large = size > kLargeFileBytes,
            .huge = size > kHugeFileBytes};
}

EncodingResult<TextEncoding> known_encoding(std::string_view label) {
    auto encoding = TextEncoding::for_label(label);
    if (!encoding)
        return std::unexpected(
            EditorIoError{"unknown encoding " + std::string(label), editor::IoErrorClass::invalid});
    return *encoding;
}

// As Rust writes a character between quotes: controls, backslash, quote and combining marks escaped.
std::string quoted_character(char32_t c) {
    std::string out = "'";
    auto hex = [&] {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
        out += buffer;
    };
    switch (c) {
        case U'\n':
            out += "\\n";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\'':
            out += "\\'";
            break;
        default:
            // A combining mark written as itself would join the opening quote.
            if (u_iscntrl(static_cast<UChar32>(c)) ||
                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND))
                hex();
            else
                app::append_utf8(out, c);
    }
    out += "'";
    return out;
}

}  // namespace

// Follows the same tests on the same probe as decode_text_detected, so the two agree on what is
// binary. Zero bytes behind the probe are not seen.
bool looks_binary(std::string_view bytes) {
    if (bytes.empty() || bom_encoding(bytes)) return false;
    const std::size_t probed = std::min(bytes.size(), kBinaryProbeBytes);
    if (!std::memchr(bytes.data(), 0, probed)) return false;
    return !unmarked_utf16_little(bytes, probed);
}

DecodedText decode_text_detected(std::string bytes) {
    if (bytes.empty()) return {};
    std::string_view view = bytes;
    if (view.starts_with("\xEF\xBB\xBF")) {
        // Changes what `view` looks at, so the view must not be used after this.
        bytes.erase(0, 3);
        return {take_utf8(std::move(bytes)), TextEncoding::utf8(), true, false};
    }
    if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) {
        const bool little = view[0] == '\xFF';
        return {encoding_decode_utf16(view.substr(2), little), TextEncoding{little ? "UTF-16LE" : "UTF-16BE"},
                true, false};
    }
    const std::size_t probed = std::min(bytes.size(), kBinaryProbeBytes);
    if (std::memchr(bytes.data(), 0, probed)) return decode_with_zero_bytes(std::move(bytes), probed);
    // Comes before the guess because the detector works by likelihood and could name another
    // encoding for valid UTF-8. With no guess, UTF-8 stays and the broken parts are replaced.
    if (valid_utf8(bytes)) return {std::move(bytes), TextEncoding::utf8(), false, false};
    auto guessed = guess_encoding(bytes).value_or(TextEncoding::utf8());
    return {decode_unmarked(bytes, guessed), guessed, false, false};
}

EncodingResult<ReadText> read_text_file(const std::filesystem::path& path) {
    auto file = read_file_bytes(path);
    if (!file) return std::unexpected(file.error());
    // Taken before the bytes are moved away in the next statement.
    const auto size = file->bytes.size();
    return read_text_from(size, file->modified_ms, decode_text_detected(std::move(file->bytes)));
}

EncodingResult<ReadText> read_text_file_as(const std::filesystem::path& path, std::string_view label) {
    // Checked first, so a wrong label is reported without touching the file.
    auto encoding = known_encoding(label);
    if (!encoding) return std::unexpected(encoding.error());
    auto file = read_file_bytes(path);
    if (!file) return std::unexpected(file.error());
    std::string_view bytes = file->bytes;
    auto mark = bom_encoding(bytes);
    // `bom` is set only for a mark of the requested encoding; a different mark stays in the bytes
    // and is decoded with them.
    const bool bom = mark && *mark == *encoding;
    if (bom) bytes.remove_prefix(encoding->name == "UTF-8" ? 3 : 2);
    // With an encoding named by the caller the content is not probed: zero bytes are decoded like
    // others and `binary` stays false.
    DecodedText decoded{decode_unmarked(bytes, *encoding), *encoding, bom, false};
    return read_text_from(file->bytes.size(), file->modified_ms, std::move(decoded));
}

// The preference counts only where the detection had to guess. A file of plain ASCII stays UTF-8
// even if Shift_JIS is preferred, and so do files with a mark, UTF-16 and binary ones keep their
// result. When it applies, the file is read a second time.
EncodingResult<ReadText> read_text_file_with_encoding(const std::filesystem::path& path,
                                                      const std::optional<std::string>& preferred) {
    auto first = read_text_file(path);
    if (!first || !preferred || first->bom || first->binary || first->encoding == "utf-8" ||
        first->encoding.starts_with("utf-16"))
        return first;
    // A preference that cannot be read keeps what the detection found.
    auto again = read_text_file_as(path, *preferred);
    return again ? again : first;
}

EncodingResult<std::string> encode_text(std::string_view text, std::string_view label, bool with_bom) {
    auto encoding = known_encoding(label);
    if (!encoding) return std::unexpected(encoding.error());
    // Asking for a mark in an encoding that has none is no error; the wish is dropped.
    const bool own_mark = encoding->is_utf16() || encoding->name == "UTF-8";
    auto bytes = encode_file_bytes(text, *encoding, with_bom && own_mark);
    if (bytes) return bytes;
    auto failure = bytes.error();
    // Only after a failure are the characters tried one by one, to name the first that cannot be
    // written: for windows-1252 and U+0431 the message ends with that letter in quotes. If each
    // can be written alone, the message stays as it was.
    for (char32_t c : encoding_code_points(text)) {
        std::string alone;
        app::append_utf8(alone, c);
        if (!encode_file_bytes(alone, *encoding, false)) {
            failure.message += " (e.g. " + quoted_character(c) + ")";
            break;
        }
    }
    return std::unexpected(failure);
}

}  // namespace tarnwick::encodings
