#include "app/edit/palette_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/jobs.h"
#include "app/jobs/palette_job.h"

namespace plume {

void extract_palette_of_selection(BoardApp& app, std::size_t colors) {
    const std::vector<PaletteRequest> requests =
        collect_palette_requests(app.board.items, app.selection, app.board_dir);
    if (requests.empty()) {
        set_status(app, "Select images to extract colors from");
        return;
    }
    std::optional<std::string> failure;
    for (const PaletteRequest& request : requests) {
        PaletteJob job{request.image_path, request.crop, colors, ReplyTag{app.generation, request.item},
                       app.palette_channel.sender()};
        Status started = start_job([job = std::move(job)]() mutable { run_palette_job(std::move(job)); });
        if (!started && !failure) failure = started.error();
    }
    set_status(app, failure ? "Color extraction failed: " + *failure : std::string("Extracting colors\u2026"));
}

}  // namespace plume
