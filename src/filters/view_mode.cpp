/*
 * Renders an RGBA image in a chosen view through two overloads. The rvalue one edits the given
 * buffer in place for value tones, saturation and grayscale, and returns it. The const one copies
 * the image and delegates, except for detail and squint, which build a new image from their input
 * anyway.
 */
#include "filters/view_mode.h"

#include <utility>

#include "filters/study_views.h"
#include "image/buffers.h"
#include "image/ops.h"

namespace plume {

RgbaImage apply_view_mode(RgbaImage&& image, ViewMode mode) {
    switch (mode) {
        case ViewMode::Values3: posterize_value_tones(image, 3); return std::move(image);
        case ViewMode::Values5: posterize_value_tones(image, 5); return std::move(image);
        case ViewMode::Saturation: saturation_map(image); return std::move(image);
        // Detail and squint return a freshly built image, so the moved-in buffer is left unused.
        case ViewMode::Detail: return detail_view(image);
        case ViewMode::Squint: return squint_view(image);
        case ViewMode::Gray: to_grayscale_in_place(image); return std::move(image);
        case ViewMode::None:
        case ViewMode::Plain:
            break;
    }
    return std::move(image);  // any other value shows the plain image
}

RgbaImage apply_view_mode(const RgbaImage& image, ViewMode mode) {
    switch (mode) {
        // Called directly, these skip the copy the default branch would make.
        case ViewMode::Detail: return detail_view(image);
        case ViewMode::Squint: return squint_view(image);
        default: return apply_view_mode(copy_rgba_image(image), mode);
    }
}

}  // namespace plume
