/*
 * Both branches define the same F4 type and functions, so callers compile unchanged on either
 * target. load and store move four floats through possibly unaligned memory. load_u8 and store_u8
 * convert one RGBA pixel between four bytes and floats, and store4_u8 writes four such pixels as
 * 16 consecutive bytes.
 */
#pragma once
// Four floats handled as one value: the R, G, B and A of a pixel. SSE2 where the
// target has it (every x86-64), plain arrays elsewhere.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plume::px4 {

#if defined(__SSE2__)

struct F4 {
    __m128 v;
};
inline F4 zero() { return {_mm_setzero_ps()}; }
inline F4 splat(float w) { return {_mm_set1_ps(w)}; }
inline F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
inline void store(float* p, F4 a) { _mm_storeu_ps(p, a.v); }
inline F4 load_u8(const std::uint8_t* p) {
    std::int32_t bits;
    std::memcpy(&bits, p, 4);
    const __m128i z = _mm_setzero_si128();
    // Unpacking against zero, first to 16-bit and then to 32-bit lanes, zero-extends each byte, so
    // 200 becomes 200.0 rather than a negative value.
    __m128i i = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z);
    i = _mm_unpacklo_epi16(i, z);
    return {_mm_cvtepi32_ps(i)};
}
// Clamped to 0..255 and rounded to nearest (halves up).
inline void store_u8(std::uint8_t* p, F4 a) {
    const __m128 c = _mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // The conversion truncates, so adding 0.5 first rounds: 127.5 becomes 128.0 and stores 128,
    // while 127.4 becomes 127.9 and stores 127.
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
    // The values are already within 0..255, so neither saturating pack changes them; the low 32
    // bits end up holding the four bytes in order.
    const __m128i w = _mm_packs_epi32(i, i);
    const std::int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    std::memcpy(p, &bits, 4);
}
// Four pixels at once, the same rounding as store_u8.
inline void store4_u8(std::uint8_t* p, F4 a, F4 b, F4 c, F4 d) {
    const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    auto convert = [&](F4 x) { return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(x.v, lo), hi), half)); };
    // Packing a with b and c with d, then both results together, keeps the pixels in a, b, c, d
    // order across the 16 bytes.
    const __m128i ab = _mm_packs_epi32(convert(a), convert(b));
    const __m128i cd = _mm_packs_epi32(convert(c), convert(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(ab, cd));
}
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }

#else

struct F4 {
    float v[4];
};
inline F4 zero() { return {{0, 0, 0, 0}}; }
inline F4 splat(float w) { return {{w, w, w, w}}; }
inline F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(float* p, F4 a) { std::memcpy(p, a.v, sizeof a.v); }
inline F4 load_u8(const std::uint8_t* p) { return {{float(p[0]), float(p[1]), float(p[2]), float(p[3])}}; }
inline void store_u8(std::uint8_t* p, F4 a) {
    for (int c = 0; c < 4; ++c) {
        const float v = a.v[c] > 0 ? (a.v[c] < 255 ? a.v[c] : 255.0f) : 0.0f;
        p[c] = std::uint8_t(v + 0.5f);
    }
}
// Writes p[0..15], the same layout as the SSE2 version.
inline void store4_u8(std::uint8_t* p, F4 a, F4 b, F4 c, F4 d) {
    store_u8(p, a);
    store_u8(p + 4, b);
    store_u8(p + 8, c);
    store_u8(p + 12, d);
}
inline F4 operator+(F4 a, F4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline F4 operator*(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }

#endif

}  // namespace plume::px4
