/*
 * Each channel is encoded by exhaustive search: a frame of samples is tried with all eight
 * coefficient pairs and twelve scales, and the attempt with the least error is written out. The
 * decoded history of the winner starts the next frame, so frames must be encoded in order. The
 * file builder encodes channels independently, then pads their blocks to one length behind a
 * shared header.
 */
#include "dspEncoder.h"

#include "sdk/ax/AXAdpcm.h"

#include <algorithm>
#include <climits>

namespace {

// Eight pairs in units of 1/2048, weighting the last sample and the one before: 4096, -2048
// predicts 2 * h1 - h2, a straight line through both.
const S16 kCoefs[16] = {0, 0, 2048, 0, 4096, -2048, 3840, -1920, 3584, -1664, 1024, 0, 3072, -1024, 2560, -512};

void put16(std::vector<U8>& out, size_t at, U32 v) {
    out[at] = U8(v >> 8);
    out[at + 1] = U8(v);
}

} // namespace

std::vector<U8> dspEncodeChannel(const S16* samples, U32 count) {
    // Starts zeroed, so the header fields not written below (gain and both histories) stay zero.
    std::vector<U8> out(64 + adpcmFrameBytes(count), 0);
    put16(out, 0, count >> 16);
    put16(out, 2, count & 0xFFFF);
    for (int i = 0; i < 16; ++i)
        put16(out, 4 + 2 * i, U16(kCoefs[i]));
    S16 h1 = 0, h2 = 0;
    U8 firstPs = 0;
    for (U32 f = 0; f * ADPCM_FRAME_SAMPLES < count; ++f) {
        S64 bestErr = LLONG_MAX;
        U8 bestPs = 0;
        U8 bestNib[ADPCM_FRAME_SAMPLES] = {};
        S16 bestH1 = 0, bestH2 = 0;
        for (U32 pair = 0; pair < 8; ++pair) {
            for (U32 scale = 0; scale < 12; ++scale) {
                U8 ps = U8(pair << 4 | scale);
                // Every trial restarts from the history the previous frame really left.
                S16 a = h1, b = h2;
                S64 err = 0;
                U8 nib[ADPCM_FRAME_SAMPLES];
                for (U32 i = 0; i < ADPCM_FRAME_SAMPLES; ++i) {
                    U32 n = f * ADPCM_FRAME_SAMPLES + i;
                    S32 target = n < count ? samples[n] : 0;
                    S64 pred = S64(kCoefs[pair * 2]) * a + S64(kCoefs[pair * 2 + 1]) * b;
                    // The nibble whose decode lands nearest the target.
                    S64 exact = (S64(target) * 2048 - pred - 1024);
                    // One nibble step in 1/2048 units. With target 100, no history and scale 4,
                    // exact is 203776 and step 32768, so q is 6, worth 96.
                    S64 step = S64(1) << scale << 11;
                    S64 q = exact >= 0 ? (exact + step / 2) / step : -((-exact + step / 2) / step);
                    if (q > 7)
                        q = 7;
                    if (q < -8)
                        q = -8;
                    S16 x = adpcmDecodeSample(S32(q), ps, kCoefs, a, b);
                    // Padding after the last sample is encoded as zero but does not sway the
                    // choice.
                    if (n < count)
                        err += S64(x - target) * (x - target);
                    nib[i] = U8(q & 0xF);
                    b = a;
                    a = x;
                }
                if (err < bestErr) {
                    bestErr = err;
                    bestPs = ps;
                    bestH1 = a;
                    bestH2 = b;
                    for (U32 i = 0; i < ADPCM_FRAME_SAMPLES; ++i)
                        bestNib[i] = nib[i];
                }
            }
        }
        size_t at = 64 + f * ADPCM_FRAME_BYTES;
        out[at] = bestPs;
        for (U32 i = 0; i < ADPCM_FRAME_SAMPLES; i += 2)
            out[at + 1 + i / 2] = U8(bestNib[i] << 4 | bestNib[i + 1]);
        if (f == 0)
            firstPs = bestPs;
        // Carries decoded values, not the input samples, so that prediction follows what the
        // decoder will hold and errors do not build up.
        h1 = bestH1;
        h2 = bestH2;
    }
    put16(out, 38, firstPs);
    return out;
}

std::vector<U8> dspEncodeFile(const std::vector<std::vector<S16>>& channels, U32 rate) {
    std::vector<U8> file(32, 0);
    file[8] = U8(rate >> 24), file[9] = U8(rate >> 16), file[10] = U8(rate >> 8), file[11] = U8(rate);
    file[13] = U8(channels.size() == 1 ? 1 : 2);
    std::vector<std::vector<U8>> blocks;
    size_t biggest = 0;
    for (const std::vector<S16>& c : channels) {
        blocks.push_back(dspEncodeChannel(c.data(), U32(c.size())));
        biggest = std::max(biggest, blocks.back().size());
    }
    for (std::vector<U8>& b : blocks) {
        // The shorter channel gets zero bytes at its end; its header keeps its own sample count.
        b.resize(biggest, 0);
        file.insert(file.end(), b.begin(), b.end());
    }
    return file;
}
