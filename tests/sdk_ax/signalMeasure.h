// Measurements of rendered sound for tests: RMS level and frequency by interpolated zero crossings.
#pragma once

#include "platform/types.h"

#include <cmath>
#include <vector>

// One channel (0 left, 1 right) of interleaved stereo, or a mono signal with stride 1.
inline std::vector<double> channelOf(const S16* samples, U32 frames, U32 stride, U32 channel) {
    std::vector<double> out(frames);
    for (U32 i = 0; i < frames; ++i)
        out[i] = samples[i * stride + channel];
    return out;
}

inline double rmsOf(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
    if (to > x.size())
        to = x.size();
    if (to <= from)
        return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / double(to - from));
}

// Frequency in Hz from the first to the last rising zero crossing.
inline double frequencyOf(const std::vector<double>& x, double rate, size_t from = 0, size_t to = SIZE_MAX) {
    if (to > x.size())
        to = x.size();
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (last - first);
}

inline std::vector<S16> sineWave(double freq, double rate, U32 count, double amplitude) {
    std::vector<S16> out(count);
    for (U32 i = 0; i < count; ++i)
        out[i] = S16(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
    return out;
}
