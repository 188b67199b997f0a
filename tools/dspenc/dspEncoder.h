// Encodes 16-bit samples as the console's 4-bit ADPCM, for test fixtures and sample discs.
// The coefficient pairs are a fixed set; each frame tries every pair and scale and keeps the one
// with the least squared error, decoding as the voice will.
#pragma once

#include "platform/types.h"

#include <vector>

// One channel block: the 64-byte header (big-endian: sample count, 16 coefficients, gain,
// predictor/scale, history 1 and 2, then zeros) followed by the frames.
std::vector<U8> dspEncodeChannel(const S16* samples, U32 count);

// A whole .dsp file: a 32-byte header (big-endian sample rate at 8, channel mode at 12: 1 mono,
// 2 stereo) and one channel block, or two blocks of equal size for two channels.
std::vector<U8> dspEncodeFile(const std::vector<std::vector<S16>>& channels, U32 rate);
