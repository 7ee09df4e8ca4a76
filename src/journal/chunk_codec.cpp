#include "chunk_codec.h"

#include "core/error.h"

#include <zstd.h>

namespace pulsa {

namespace {

constexpr int kCompressionLevel = 9;
// No chunk holds more than this once decompressed; a larger declared size is a damaged chunk.
constexpr unsigned long long kMaxRawBytes = 64ull << 20;

void putVarint(std::string& out, std::uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::uint64_t zigzag(std::int64_t v)
{
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v)
{
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

void putSigned(std::string& out, std::int64_t v)
{
    putVarint(out, zigzag(v));
}

// An optional value: 0 when absent, else its zigzag form plus one.
void putOptional(std::string& out, const std::optional<int>& v)
{
    putVarint(out, v ? zigzag(*v) + 1 : 0);
}

class Reader {
public:
    explicit Reader(const std::string& data) : m_data(data) {}
    std::uint64_t varint()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_data.size())
                throw PulsaException(Error::format("journal chunk ends early"));
            const auto byte = static_cast<unsigned char>(m_data[m_pos++]);
            v |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return v;
        }
        throw PulsaException(Error::format("journal chunk holds a malformed number"));
    }
    std::int64_t signedValue() { return unzigzag(varint()); }
    std::optional<int> optional()
    {
        const std::uint64_t v = varint();
        if (v == 0)
            return std::nullopt;
        return static_cast<int>(unzigzag(v - 1));
    }
    // A count that the remaining bytes could hold (one byte at least per item).
    std::size_t count()
    {
        const std::uint64_t n = varint();
        if (n > m_data.size() - m_pos)
            throw PulsaException(Error::format("journal chunk declares more items than it holds"));
        return static_cast<std::size_t>(n);
    }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    const std::string& m_data;
    std::size_t m_pos = 0;
};

std::string decompress(const void* data, std::size_t size)
{
    const unsigned long long rawSize = ZSTD_getFrameContentSize(data, size);
    if (rawSize == ZSTD_CONTENTSIZE_ERROR || rawSize == ZSTD_CONTENTSIZE_UNKNOWN || rawSize > kMaxRawBytes)
        throw PulsaException(Error::format("journal chunk is not a zstd frame of known size"));
    std::string raw(rawSize, '\0');
    const std::size_t got = ZSTD_decompress(raw.data(), raw.size(), data, size);
    if (ZSTD_isError(got) || got != rawSize)
        throw PulsaException(Error::format(std::string("journal chunk does not decompress: ") +
                                           (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short")));
    return raw;
}

}  // namespace

ChunkEncoder::ChunkEncoder() : m_context(ZSTD_createCCtx())
{
    ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, kCompressionLevel);
    ZSTD_CCtx_setParameter(m_context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(m_context, ZSTD_c_checksumFlag, 0);
}

ChunkEncoder::~ChunkEncoder()
{
    ZSTD_freeCCtx(m_context);
}

std::string ChunkEncoder::compress(const std::string& raw)
{
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    const std::size_t size = ZSTD_compress2(m_context, out.data(), out.size(), raw.data(), raw.size());
    if (ZSTD_isError(size))
        throw PulsaException(Error::other(std::string("zstd: ") + ZSTD_getErrorName(size)));
    out.resize(size);
    return out;
}

std::string ChunkEncoder::encode(const EcgChunkContent& chunk)
{
    std::string raw;
    raw.reserve(chunk.samples.size() * 2 + chunk.blocks.size() * 6 + 8);
    putVarint(raw, chunk.blocks.size());
    std::int64_t previousArrival = chunk.blocks.empty() ? 0 : chunk.blocks.front().arrivalUtcMicros;
    putSigned(raw, previousArrival);
    for (const EcgBlockArrival& b : chunk.blocks) {
        putVarint(raw, static_cast<std::uint64_t>(b.samples));
        putSigned(raw, b.arrivalUtcMicros - previousArrival);
        previousArrival = b.arrivalUtcMicros;
    }
    putVarint(raw, chunk.samples.size());
    std::int64_t previous = 0;
    for (int s : chunk.samples) {
        putSigned(raw, std::int64_t(s) - previous);
        previous = s;
    }
    return compress(raw);
}

std::string ChunkEncoder::encode(const std::vector<RateUpdate>& updates)
{
    std::string raw;
    raw.reserve(updates.size() * 6 + 4);
    putVarint(raw, updates.size());
    std::int64_t previous = updates.empty() ? 0 : updates.front().utcMicros;
    putSigned(raw, previous);
    for (const RateUpdate& u : updates) {
        putSigned(raw, u.utcMicros - previous);
        previous = u.utcMicros;
        putOptional(raw, u.hr);
        putOptional(raw, u.rr);
    }
    return compress(raw);
}

EcgChunkContent decodeEcgChunk(const void* data, std::size_t size)
{
    const std::string raw = decompress(data, size);
    Reader in(raw);
    EcgChunkContent chunk;
    chunk.blocks.resize(in.count());
    std::int64_t arrival = in.signedValue();
    std::size_t declared = 0;
    for (EcgBlockArrival& b : chunk.blocks) {
        b.samples = static_cast<int>(in.varint());
        arrival += in.signedValue();
        b.arrivalUtcMicros = arrival;
        declared += static_cast<std::size_t>(b.samples);
    }
    chunk.samples.resize(in.count());
    if (declared != chunk.samples.size())
        throw PulsaException(Error::format("journal chunk's blocks do not add up to its samples"));
    std::int64_t value = 0;
    for (int& s : chunk.samples) {
        value += in.signedValue();
        s = static_cast<int>(value);
    }
    if (!in.atEnd())
        throw PulsaException(Error::format("journal chunk has bytes after its samples"));
    return chunk;
}

std::vector<RateUpdate> decodeRatesChunk(const void* data, std::size_t size)
{
    const std::string raw = decompress(data, size);
    Reader in(raw);
    std::vector<RateUpdate> updates(in.count());
    std::int64_t time = in.signedValue();
    for (RateUpdate& u : updates) {
        time += in.signedValue();
        u.utcMicros = time;
        u.hr = in.optional();
        u.rr = in.optional();
    }
    if (!in.atEnd())
        throw PulsaException(Error::format("journal rates chunk has bytes after its updates"));
    return updates;
}

}  // namespace pulsa
