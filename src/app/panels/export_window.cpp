#include "app/panels/export_window.h"

namespace plume {

ExportWindowOutcome export_png_window(BoardApp&, FrameContext&, const std::string&) { return {}; }

}  // namespace plume
