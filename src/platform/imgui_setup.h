#pragma once
// ImGui configured as this program uses it, with or without a window: input settings,
// the premultiplied dark style and the UI fonts. Tests run the real frame through it
// without a renderer.

#include <imgui.h>

#include "base/result.h"
#include "platform/fonts.h"

namespace plume {

// Configures the current ImGui context for the fonts built into its atlas
// (`build_ui_fonts`, which needs no context and may run on another thread).
void setup_imgui(ImGuiIO& io, ImGuiStyle& style, const UiFonts& fonts);

// The default dark style with every colour premultiplied by its alpha, since the
// renderer blends premultiplied colours.
void use_premultiplied_dark_style(ImGuiStyle& style);

// ImGui::BeginDisabled for premultiplied colours. The toolkit dims disabled widgets by
// lowering only the alpha of their colours, which premultiplied blending shows as bright
// as before; while `disabled` holds, every style colour is also scaled by the style's
// DisabledAlpha, so a disabled widget is drawn dimmed. Not to be nested while disabled.
// Each begin_disabled_look is closed by end_disabled_look.
void begin_disabled_look(bool disabled);
void end_disabled_look();

// ImGui's anti-aliasing fringe keeps a shape's colour at alpha 0. Blended as
// premultiplied colour that adds light along every edge, so after ImGui::Render() the
// colour of every fully transparent vertex is cleared.
void clear_transparent_vertex_colors(ImDrawData* data);

}  // namespace plume
