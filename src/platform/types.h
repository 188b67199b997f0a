// Basic fixed-width types used across the engine.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int8_t S8;
typedef std::uint8_t U8;
typedef std::int16_t S16;
typedef std::uint16_t U16;
typedef std::int32_t S32;
typedef std::uint32_t U32;
typedef std::int64_t S64;
typedef std::uint64_t U64;
typedef float F32;
typedef double F64;
typedef unsigned int dsize_t;

static_assert(sizeof(F32) == 4 && sizeof(F64) == 8, "IEEE floats expected");

// The shift works on an unsigned int, so x must stay below 32; BIT(3) is 1u shifted left three
// places, which is 8.
#define BIT(x) (1u << (x))
