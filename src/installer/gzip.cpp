#include <zlib.h>

#include "installer/bounded_output.h"
#include "installer/decoders.h"

namespace tarnwick::installer {

namespace {

struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

Decoded gunzip(std::string_view input, std::uint64_t limit, const ChunkSink& out) {
    const auto fail = [](std::string message) {
        return std::unexpected(errors::archive_entry_refused("gzip: " + std::move(message)));
    };
    if (input.empty()) return fail("the data ends too soon");
    Inflater z;
    // 16 + 15: the gzip wrapper only, with the largest window.
    if (inflateInit2(&z.stream, 16 + MAX_WBITS) != Z_OK) return fail("the decoder could not start");
    z.ready = true;
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    BoundedOutput output(limit, out);
    // zlib counts in 32-bit units: the input is fed in slices.
    std::size_t left = input.size();
    const auto refill = [&] {
        if (z.stream.avail_in == 0 && left > 0) {
            const auto slice = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            z.stream.avail_in = slice;
            left -= slice;
        }
    };
    for (;;) {
        refill();
        z.stream.next_out = reinterpret_cast<Bytef*>(output.data());
        z.stream.avail_out = static_cast<uInt>(output.room());
        const auto room = z.stream.avail_out;
        const auto fed = z.stream.avail_in;
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        if (!output.take(room - z.stream.avail_out))
            return fail("the data is larger than the editor unpacks");
        if (status == Z_STREAM_END) {
            // Another member may follow; anything else after it is not gzip data.
            if (z.stream.avail_in == 0 && left == 0) return {};
            inflateReset(&z.stream);
            continue;
        }
        if (status == Z_DATA_ERROR) return fail(z.stream.msg ? z.stream.msg : "the data is damaged");
        if (status == Z_MEM_ERROR) return fail("not enough memory to decode the data");
        // A call that took nothing and gave nothing while no input is left: the stream was cut.
        const bool stalled = room == z.stream.avail_out && fed == z.stream.avail_in;
        if (stalled && z.stream.avail_in == 0 && left == 0) return fail("the data ends too soon");
        if (status != Z_OK && status != Z_BUF_ERROR)
            return fail(z.stream.msg ? z.stream.msg : "the data is damaged");
    }
}

}  // namespace tarnwick::installer
