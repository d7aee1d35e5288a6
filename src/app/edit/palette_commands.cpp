/*
 * Turns the selection into palette jobs. collect_palette_requests yields one request per selected
 * image, and each is started as its own app job. Both the job's reply and a failure's error reply
 * carry a tag of the app generation and the item, which ties a reply to the item it was asked for.
 */
#include "app/edit/palette_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/app_jobs.h"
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
        PaletteJob job{request.image_path, request.crop, colors, ReplyTag{app.generation, request.item}};
        const ReplyTag tag = job.tag;
        Status started = start_app_job<PaletteReply>(
            app, JobKind::Palette, app.palette_channel, std::nullopt,
            [job = std::move(job)] { return make_palette_reply(job); },
            [tag](const JobFailure& failure) { return PaletteReply{tag, Error{failure.what}}; });
        // Only the first start failure is kept for the status line, and the remaining requests are
        // still tried.
        if (!started && !failure) failure = started.error();
    }
    set_status(app, failure ? "Color extraction failed: " + *failure : std::string("Extracting colors\u2026"));
}

}  // namespace plume
