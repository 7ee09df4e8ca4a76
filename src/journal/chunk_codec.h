#pragma once
// The compressed forms of the journal's time series. An ECG chunk is a run of consecutive samples of
// one patient at one rate, with the blocks it was received in (their sizes and arrival times); a
// rates chunk is a list of HR/RR updates. Both are written as zigzag varints (samples as differences
// from the previous one) and compressed with zstd.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace pulsa {

struct EcgBlockArrival {
    int samples = 0;
    std::int64_t arrivalUtcMicros = 0;
    bool operator==(const EcgBlockArrival&) const = default;
};

struct EcgChunkContent {
    std::vector<int> samples;
    std::vector<EcgBlockArrival> blocks;
    bool operator==(const EcgChunkContent&) const = default;
};

struct RateUpdate {
    std::int64_t utcMicros = 0;
    std::optional<int> hr;
    std::optional<int> rr;
    bool operator==(const RateUpdate&) const = default;
};

// One compression context, reused; belongs to one thread.
class ChunkEncoder {
public:
    ChunkEncoder();
    ~ChunkEncoder();
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    std::string encode(const EcgChunkContent& chunk);
    std::string encode(const std::vector<RateUpdate>& updates);

private:
    std::string compress(const std::string& raw);
    ZSTD_CCtx* m_context;
};

// Throw PulsaException (a format error) for data that does not decode.
EcgChunkContent decodeEcgChunk(const void* data, std::size_t size);
std::vector<RateUpdate> decodeRatesChunk(const void* data, std::size_t size);

}  // namespace pulsa
