/*
 * Reads and writes the recent-boards list as JSON. Writing rejects the list unless every path is
 * UTF-8, then emits one "boards" array of path strings. Reading uses a one-field record that
 * requires "boards" and fills it one element at a time.
 */
#include "board/recent_json.h"

#include "json/json_reader.h"
#include "json/json_record.h"
#include "json/json_writer.h"

namespace plume {

namespace {

constexpr JsonRecord<Recent, 1> kRecentRecord{"struct Recent", "struct Recent with 1 element", {{
    {"boards", [](JsonReader& r, Recent& recent) {
         return read_sequence(r, [&](JsonReader& rr) {
             // Each element is appended before it is read, so a failed read leaves a default path
             // behind; the caller then gets the error and no list.
             recent.boards.emplace_back();
             return rr.read_path(recent.boards.back());
         });
     }, true},
}}};

}  // namespace

Result<std::string> serialize_recent(const Recent& recent) {
    for (const auto& path : recent.boards) {
        if (!is_utf8_path(path)) return Error{std::string(kInvalidPathText)};
    }
    std::string text;
    {
        JsonWriter w(text, JsonLayout::Pretty);
        w.begin_object();
        w.key("boards");
        w.begin_array();
        for (const auto& path : recent.boards) w.value_string(path.native());
        w.end_array();
        w.end_object();
    }  // the writer trims the text when it goes
    return text;
}

Result<Recent> deserialize_recent(std::string_view bytes) {
    JsonReader r(bytes);
    Recent recent;
    if (!read_record(r, kRecentRecord, recent) || !r.finish()) return Error{r.error()};
    return recent;
}

}  // namespace plume
