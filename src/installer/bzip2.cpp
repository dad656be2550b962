#include <bzlib.h>

#include "installer/bounded_output.h"
#include "installer/decoders.h"

namespace tarnwick::installer {

namespace {

struct Bunzipper {
    bz_stream stream{};
    bool ready = false;
    ~Bunzipper() {
        if (ready) BZ2_bzDecompressEnd(&stream);
    }
};

}  // namespace

Decoded decode_bzip2(std::string_view input, std::uint64_t limit, const ChunkSink& out) {
    const auto fail = [](std::string message) {
        return std::unexpected(errors::archive_entry_refused("bzip2: " + std::move(message)));
    };
    const std::string too_soon = "the data ends too soon";
    BoundedOutput output(limit, out);
    std::size_t pos = 0;
    do {
        // The stream header is checked here, so each fault has its own message.
        for (std::size_t i = 0; i < 3; ++i) {
            if (pos + i >= input.size()) return fail(too_soon);
            if (input[pos + i] != "BZh"[i]) return fail("not a bzip2 file");
        }
        if (pos + 3 >= input.size()) return fail(too_soon);
        if (input[pos + 3] < '1' || input[pos + 3] > '9') return fail("the block size is not valid");

        Bunzipper bz;
        if (BZ2_bzDecompressInit(&bz.stream, 0, 0) != BZ_OK) return fail("the decoder could not start");
        bz.ready = true;
        bz.stream.next_in = const_cast<char*>(input.data() + pos);
        std::size_t left = input.size() - pos;
        for (;;) {
            if (bz.stream.avail_in == 0 && left > 0) {
                const auto slice = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
                bz.stream.avail_in = slice;
                left -= slice;
            }
            bz.stream.next_out = output.data();
            bz.stream.avail_out = static_cast<unsigned>(output.room());
            const auto room = bz.stream.avail_out;
            const auto fed = bz.stream.avail_in;
            const int status = BZ2_bzDecompress(&bz.stream);
            if (!output.take(room - bz.stream.avail_out))
                return fail("the data is larger than the editor unpacks");
            if (status == BZ_STREAM_END) break;
            if (status == BZ_MEM_ERROR) return fail("not enough memory to decode the data");
            if (status != BZ_OK) return fail("the data is damaged");
            // A call that took nothing and gave nothing while no input is left: the stream was cut.
            if (room == bz.stream.avail_out && fed == 0 && left == 0) return fail(too_soon);
        }
        pos = input.size() - left - bz.stream.avail_in;
    } while (pos < input.size());
    return {};
}

}  // namespace tarnwick::installer
