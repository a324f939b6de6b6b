// The CRC-32 fold engines: the byte table, sliced tables and carry-less multiplication.
//
// Carry-less folding: a 128-bit block holds 128 message bits, the first message bit in bit 0.
// Read as a polynomial, its low 64-bit half H carries the higher powers and its high half L the
// lower ones, so the block stands for H*x^64 + L. Moving a block D bits further towards the end
// of the message multiplies it by x^D, and modulo the polynomial that is
//     H*(x^(D+64) mod P) + L*(x^D mod P),
// two 64x32-bit carry-less products. With the constants in the 32-bit reflected form the
// products come out shifted by 33 bit places, which the exponents below take back. The folded
// block is then congruent to everything before it, so its 16 bytes, run through the table from a
// zero register, give the running value of the whole prefix.
#include "patch/crc32.h"

#include <QtEndian>

#include <immintrin.h>

namespace ruz::patch::crc {

constexpr quint32 CRC32Table[256] = {
    0x00000000, 0x77073096, 0xEE0E612C, 0x990951BA, 0x076DC419, 0x706AF48F, 0xE963A535, 0x9E6495A3,
    0x0EDB8832, 0x79DCB8A4, 0xE0D5E91E, 0x97D2D988, 0x09B64C2B, 0x7EB17CBD, 0xE7B82D07, 0x90BF1D91,
    0x1DB71064, 0x6AB020F2, 0xF3B97148, 0x84BE41DE, 0x1ADAD47D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C7,
    0x136C9856, 0x646BA8C0, 0xFD62F97A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9, 0xFA0F3D63, 0x8D080DF5,
    0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2677172, 0x3C03E4D1, 0x4B04D447, 0xD20D85FD, 0xA50AB56B,
    0x35B5A8FA, 0x42B2986C, 0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C75, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D75180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423, 0xCFBA9599, 0xB8BDA50F,
    0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924, 0x2F6F7C87, 0x58684C11, 0xC1611DAB, 0xB6662D3D,
    0x76DC4190, 0x01DB7106, 0x98D220BC, 0xEFD5102A, 0x71B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x7807C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x7F6A0DBB, 0x086D3D2D, 0x91646C97, 0xE6635C01,
    0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E, 0x6C0695ED, 0x1B01A57B, 0x8208F4C1, 0xF50FC457,
    0x65B0D9C6, 0x12B7E950, 0x8BBEB8EA, 0xFCB9887C, 0x62DD1DDF, 0x15DA2D49, 0x8CD37CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0074, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D7, 0xA4D1C46D, 0xD3D6F4FB,
    0x4369E96A, 0x346ED9FC, 0xAD678846, 0xDA60B8D0, 0x44042D73, 0x33031DE5, 0xAA0A4C5F, 0xDD0D7CC9,
    0x5005713C, 0x270241AA, 0xBE0B1010, 0xC90C2086, 0x5768B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC7D7A8B4, 0x59B33D17, 0x2EB40D81, 0xB7BD5C3B, 0xC0BA6CAD,
    0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x74B1D29A, 0xEAD54739, 0x9DD277AF, 0x04DB2615, 0x73DC1683,
    0xE3630B12, 0x94643B84, 0x0D6D6A3E, 0x7A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE27, 0x7D079EB1,
    0xF00F9344, 0x8708A3D2, 0x1E01F268, 0x6906C2FE, 0xF762575D, 0x806567CB, 0x196C3671, 0x6E6B06E7,
    0xFED41B76, 0x89D32BE0, 0x10DA7A5A, 0x67DD4ACC, 0xF9B9DF6F, 0x8EBEEFF9, 0x17B7BE43, 0x60B08ED5,
    0xD6D6A3E8, 0xA1D1937E, 0x38D8C2C4, 0x4FDFF252, 0xD1BB67F1, 0xA6BC5767, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41047A60, 0xDF60EFC3, 0xA867DF55, 0x316E8EEF, 0x4669BE79,
    0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236, 0xCC0C7795, 0xBB0B4703, 0x220216B9, 0x5505262F,
    0xC5BA3BBE, 0xB2BD0B28, 0x2BB45A92, 0x5CB36A04, 0xC2D7FFA7, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x756AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F, 0x72076785, 0x05005713,
    0x95BF4A82, 0xE2B87A14, 0x7BB12BAE, 0x0CB61B38, 0x92D28E9B, 0xE5D5BE0D, 0x7CDCEFB7, 0x0BDBDF21,
    0x86D3D2D4, 0xF1D4E242, 0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB077E1, 0x18B74777,
    0x88085AE6, 0xFF0F6A70, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69, 0x616BFFD3, 0x166CCF45,
    0xA00AE278, 0xD70DD2EE, 0x4E048354, 0x3903B3C2, 0xA7672661, 0xD06016F7, 0x4969474D, 0x3E6E77DB,
    0xAED16A4A, 0xD9D65ADC, 0x40DF0B66, 0x37D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x47B2CF7F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD70693, 0x54DE5729, 0x23D967BF,
    0xB3667A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94, 0xB40BBE37, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,
};

namespace {

constexpr quint32 Polynomial = 0xEDB88320u;

constexpr bool tableIsThePolynomials() {
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ Polynomial : c >> 1;
        if (CRC32Table[i] != c)
            return false;
    }
    return true;
}
static_assert(tableIsThePolynomials());
static_assert(CRC32Table[1] == 0x77073096u && CRC32Table[255] == 0x2D02EF8Du);

// Slices[k][b]: the effect of byte b followed by k zero bytes.
struct SliceTables {
    quint32 t[16][256];
};

constexpr SliceTables makeSlices() {
    SliceTables s{};
    for (int i = 0; i < 256; ++i)
        s.t[0][i] = CRC32Table[i];
    for (int k = 1; k < 16; ++k)
        for (int i = 0; i < 256; ++i)
            s.t[k][i] = (s.t[k - 1][i] >> 8) ^ CRC32Table[s.t[k - 1][i] & 0xFFu];
    return s;
}

constexpr SliceTables Slices = makeSlices();

// x^e mod P in the 32-bit reflected form (bit i stands for x^(31-i)).
consteval quint64 xPowerMod(unsigned e) {
    quint32 r = 0x80000000u;
    for (unsigned i = 0; i < e; ++i)
        r = (r & 1u) ? (r >> 1) ^ Polynomial : r >> 1;
    return r;
}

// Multipliers for folding a block D bits ahead: for the low half H, then for the high half L.
consteval quint64 foldHigh(unsigned d) {
    return xPowerMod(d + 64 - 33);
}
consteval quint64 foldLow(unsigned d) {
    return xPowerMod(d - 33);
}

quint32 load32(const unsigned char* p) {
    return qFromLittleEndian<quint32>(p);
}

quint32 foldBytewise(quint32 crc, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ CRC32Table[(crc ^ p[i]) & 0xFFu];
    return crc;
}

quint32 foldSlicing(quint32 crc, const unsigned char* p, std::size_t n) {
    const auto& t = Slices.t;
    while (n >= 16) {
        const quint32 a = load32(p) ^ crc, b = load32(p + 4), c = load32(p + 8), d = load32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return foldBytewise(crc, p, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define RUZ_CRC_X86 1

#define RUZ_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define RUZ_TARGET_WIDE __attribute__((target("pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq")))

RUZ_TARGET_CLMUL inline __m128i load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// block moved D bits ahead, plus the data found there
RUZ_TARGET_CLMUL inline __m128i fold128(__m128i block, __m128i k, __m128i data) {
    const __m128i h = _mm_clmulepi64_si128(block, k, 0x00);
    const __m128i l = _mm_clmulepi64_si128(block, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(h, l), data);
}

// The exponents are template arguments so that the multipliers are worked out by the compiler,
// not by a loop of thousands of steps on every call.
template <unsigned D> RUZ_TARGET_CLMUL inline __m128i foldKey() {
    constexpr auto h = static_cast<long long>(foldHigh(D));
    constexpr auto l = static_cast<long long>(foldLow(D));
    return _mm_set_epi64x(l, h);
}

RUZ_TARGET_CLMUL quint32 finish(__m128i block, const unsigned char* p, std::size_t n) {
    alignas(16) unsigned char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), block);
    return foldSlicing(foldSlicing(0, bytes, 16), p, n);
}

RUZ_TARGET_CLMUL quint32 foldClmul(quint32 crc, const unsigned char* p, std::size_t n) {
    if (n < 64)
        return foldSlicing(crc, p, n);
    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = foldKey<512>();
    while (n >= 64) {
        x0 = fold128(x0, k512, load128(p));
        x1 = fold128(x1, k512, load128(p + 16));
        x2 = fold128(x2, k512, load128(p + 32));
        x3 = fold128(x3, k512, load128(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k128 = foldKey<128>();
    __m128i x = fold128(x0, k128, x1);
    x = fold128(x, k128, x2);
    x = fold128(x, k128, x3);
    while (n >= 16) {
        x = fold128(x, k128, load128(p));
        p += 16;
        n -= 16;
    }
    return finish(x, p, n);
}

RUZ_TARGET_WIDE inline __m512i load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

RUZ_TARGET_WIDE inline __m512i fold512(__m512i block, __m512i k, __m512i data) {
    const __m512i h = _mm512_clmulepi64_epi128(block, k, 0x00);
    const __m512i l = _mm512_clmulepi64_epi128(block, k, 0x11);
    return _mm512_ternarylogic_epi64(h, l, data, 0x96); // h ^ l ^ data
}

template <unsigned D> RUZ_TARGET_WIDE inline __m512i foldKey4() {
    constexpr auto h = static_cast<long long>(foldHigh(D));
    constexpr auto l = static_cast<long long>(foldLow(D));
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

RUZ_TARGET_WIDE quint32 foldWide(quint32 crc, const unsigned char* p, std::size_t n) {
    if (n < 256)
        return foldClmul(crc, p, n);
    __m512i z0 = _mm512_xor_si512(load512(p),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i z1 = load512(p + 64), z2 = load512(p + 128), z3 = load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = foldKey4<2048>();
    while (n >= 256) {
        z0 = fold512(z0, k2048, load512(p));
        z1 = fold512(z1, k2048, load512(p + 64));
        z2 = fold512(z2, k2048, load512(p + 128));
        z3 = fold512(z3, k2048, load512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k512 = foldKey4<512>();
    __m512i z = fold512(z0, k512, z1);
    z = fold512(z, k512, z2);
    z = fold512(z, k512, z3);
    while (n >= 64) {
        z = fold512(z, k512, load512(p));
        p += 64;
        n -= 64;
    }
    // The four lanes lie 384, 256, 128 and 0 bits before the end of the folded data.
    constexpr auto l128 = static_cast<long long>(foldLow(128));
    constexpr auto h128 = static_cast<long long>(foldHigh(128));
    constexpr auto l256 = static_cast<long long>(foldLow(256));
    constexpr auto h256 = static_cast<long long>(foldHigh(256));
    constexpr auto l384 = static_cast<long long>(foldLow(384));
    constexpr auto h384 = static_cast<long long>(foldHigh(384));
    const __m512i lanes = _mm512_set_epi64(0, 0, l128, h128, l256, h256, l384, h384);
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, lanes, 0x00),
                                           _mm512_clmulepi64_epi128(z, lanes, 0x11));
    alignas(64) unsigned char last[64], rest[64];
    _mm512_store_si512(last, z);
    _mm512_store_si512(rest, moved);
    __m128i x = _mm_xor_si128(load128(last + 48), load128(rest));
    x = _mm_xor_si128(x, _mm_xor_si128(load128(rest + 16), load128(rest + 32)));
    const __m128i k128 = foldKey<128>();
    while (n >= 16) {
        x = fold128(x, k128, load128(p));
        p += 16;
        n -= 16;
    }
    return finish(x, p, n);
}

#endif

using FoldFunction = quint32 (*)(quint32, const unsigned char*, std::size_t);

FoldFunction foldFunction(Engine engine) {
    switch (engine) {
    case Engine::Bytewise:
        return foldBytewise;
    case Engine::Slicing:
        return foldSlicing;
#ifdef RUZ_CRC_X86
    case Engine::Clmul:
        return foldClmul;
    case Engine::WideClmul:
        return foldWide;
#else
    default:
        break;
#endif
    }
    return nullptr;
}

FoldFunction bestFold() {
    static const FoldFunction best = foldFunction(bestEngine());
    return best;
}

// a*b mod P, both in the reflected form
constexpr quint32 multiplyMod(quint32 a, quint32 b) {
    quint32 product = 0;
    for (quint32 bit = 0x80000000u; bit != 0; bit >>= 1) { // a's terms from x^0 up
        if (a & bit)
            product ^= b;
        b = (b & 1u) ? (b >> 1) ^ Polynomial : b >> 1; // b*x
    }
    return product;
}

// ByteShifts[k] = x^(8*2^k) mod P: appending 2^k bytes multiplies a prefix by it.
struct ShiftTable {
    quint32 power[64];
};

consteval ShiftTable makeShifts() {
    ShiftTable t{};
    t.power[0] = 0x00800000u; // x^8
    for (int k = 1; k < 64; ++k)
        t.power[k] = multiplyMod(t.power[k - 1], t.power[k - 1]);
    return t;
}

constexpr ShiftTable ByteShifts = makeShifts();

static_assert(multiplyMod(0x80000000u, 0x12345678u) == 0x12345678u); // 1*b

} // namespace

// The start value and the final complement cancel out between the two finished values, so the
// first one is simply moved secondLength bytes on, which is a multiplication by x^(8*length).
quint32 combine(quint32 first, quint32 second, quint64 secondLength) {
    quint32 moved = first;
    for (int k = 0; secondLength != 0; ++k, secondLength >>= 1)
        if (secondLength & 1u)
            moved = multiplyMod(moved, ByteShifts.power[k]);
    return moved ^ second;
}

bool engineAvailable(Engine engine) {
    switch (engine) {
    case Engine::Bytewise:
    case Engine::Slicing:
        return true;
#ifdef RUZ_CRC_X86
    case Engine::Clmul:
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Engine::WideClmul:
        __builtin_cpu_init();
        return engineAvailable(Engine::Clmul) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
#else
    default:
        return false;
#endif
    }
    return false;
}

Engine bestEngine() {
    for (Engine e : {Engine::WideClmul, Engine::Clmul})
        if (engineAvailable(e))
            return e;
    return Engine::Slicing;
}

const char* engineName(Engine engine) {
    switch (engine) {
    case Engine::Bytewise:
        return "bytewise";
    case Engine::Slicing:
        return "slicing-by-16";
    case Engine::Clmul:
        return "pclmul";
    case Engine::WideClmul:
        return "vpclmul-avx512";
    }
    return "?";
}

quint32 update(quint32 crc, const void* data, std::size_t count) {
    return bestFold()(crc, static_cast<const unsigned char*>(data), count);
}

quint32 updateWith(Engine engine, quint32 crc, const void* data, std::size_t count) {
    const FoldFunction f = engineAvailable(engine) ? foldFunction(engine) : nullptr;
    Q_ASSERT(f);
    return (f ? f : foldSlicing)(crc, static_cast<const unsigned char*>(data), count);
}

} // namespace ruz::patch::crc
