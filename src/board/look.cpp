#include "board/look.h"

#include <cstdio>

namespace plume {

std::string palette_hex_text(Rgb color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r, color.g, color.b);
    return text;
}

std::string palette_lightness_text(float lightness) {
    // printf rounds the exact binary value, an exact half to even, as wanted.
    char text[32];
    std::snprintf(text, sizeof text, "L* %.0f", double(lightness));
    std::string out = text;
    if (out == "L* -0") out = "L* 0";  // a lightness a hair below zero is still black
    return out;
}

}  // namespace plume
