#include "app/panels/text_editor.h"

namespace plume {

std::optional<TextEditorOutcome> text_editor_area(BoardApp&, FrameContext&, const ScreenRect&, bool) { return std::nullopt; }

}  // namespace plume
