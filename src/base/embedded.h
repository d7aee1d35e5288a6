/*
 * Declares, for each symbol passed to the macro, the start and end markers of its linked bytes and
 * an inline function embedded_<symbol>() that returns them as one span.
 */
#pragma once
// Bytes linked into the program at build time (see cmake/embed.cmake).
#include <cstdint>
#include <span>

#define PLUME_EMBEDDED(symbol)                                                         \
    extern "C" const std::uint8_t plume_embed_##symbol##_begin[];                      \
    extern "C" const std::uint8_t plume_embed_##symbol##_end[];                        \
    inline std::span<const std::uint8_t> embedded_##symbol() {                         \
        return {plume_embed_##symbol##_begin, plume_embed_##symbol##_end};             \
    }
