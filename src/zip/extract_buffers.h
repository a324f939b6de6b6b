// The decoder and the buffers of one extraction, made on first use and kept until the archive is
// closed: fresh memory for every small entry would cost more than its data.
#pragma once

#include <isa-l/igzip_lib.h>

namespace ruz::zip {

struct ExtractBuffers {
    static constexpr long InputChunk = 65536;   // inflate input per step
    static constexpr long InputRead = 262144;   // read from the archive at once, fed in steps
    static constexpr long OutputChunk = 262144; // inflate output and stored copies per step
    inflate_state inflate;
    unsigned char in[InputRead];
    unsigned char out[OutputChunk];
};

} // namespace ruz::zip
