/*
 * Turns a Board into board.json text and back. Writing walks the records top-down through
 * JsonWriter, emitting every key in a fixed order and null for an empty optional. Reading goes
 * through constexpr JsonRecord tables that map each key to a lambda filling the matching field,
 * handed to read_record by the public read_* functions. Enums are stored by name: name_of for
 * writing, read_enum for reading. serialize_board checks folder paths for UTF-8 before writing
 * anything, and deserialize_board returns a board only when the reader accepted the whole text.
 */
#include "board/board_json.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/json_record.h"

namespace plume {

namespace {

// The enum's underlying value is the index into its names table. An out-of-range value falls back
// to names[0]: a value of 9 against the six analysis names is written as "None", so writing never
// fails, but such a value does not come back as itself.
template <typename E, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : names[0];
}

// Values go into the array in the order given. Each caller's order must match the order the
// readers unpack: pos as x, y and crop as min_x, min_y, max_x, max_y.
void write_floats(JsonWriter& w, std::initializer_list<float> values) {
    w.begin_array();
    for (float v : values) w.value_f32(v);
    w.end_array();
}

void write_strings(JsonWriter& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const std::string& t : texts) w.value_string(t);
    w.end_array();
}

// ---- readers of the small values ------------------------------------------------

bool read_vec2(JsonReader& r, Vec2& v) {
    // v is assigned only after both floats were read, so a failed read leaves v at its previous
    // value.
    float xy[2];
    if (!r.read_f32_array(xy)) return false;
    v = {xy[0], xy[1]};
    return true;
}

// The four floats land in the order write_item writes the crop. As with read_vec2, c is untouched
// on failure.
bool read_crop(JsonReader& r, CropRect& c) {
    float f[4];
    if (!r.read_f32_array(f)) return false;
    c = {f[0], f[1], f[2], f[3]};
    return true;
}

// Unpacks in the order x, y, width, height that write_item uses for pinned.
bool read_pinned_rect(JsonReader& r, PinnedRect& p) {
    float f[4];
    if (!r.read_f32_array(f)) return false;
    p = {f[0], f[1], f[2], f[3]};
    return true;
}

// Appends to out and never clears it, so callers pass a default, empty vector. An element is added
// before its string is read, so a failure leaves a partial element behind, but the failure refuses
// the whole file anyway.
bool read_strings(JsonReader& r, std::vector<std::string>& out) {
    return read_sequence(r, [&](JsonReader& rr) {
        out.emplace_back();
        return rr.read_string(out.back());
    });
}

// ---- records --------------------------------------------------------------------

constexpr JsonRecord<Item, 15> kItemRecord{"struct Item", "struct Item with 15 elements", {{
    {"id", [](JsonReader& r, Item& i) { return r.read_u64(i.id); }, true},
    {"file", [](JsonReader& r, Item& i) { return r.read_string(i.file); }, true},
    {"pos", [](JsonReader& r, Item& i) { return read_vec2(r, i.pos); }, true},
    {"size", [](JsonReader& r, Item& i) { return read_vec2(r, i.size); }, true},
    {"rotation", [](JsonReader& r, Item& i) { return r.read_u8(i.rotation); }},
    {"flip_x", [](JsonReader& r, Item& i) { return r.read_bool(i.flip_x); }},
    {"grayscale", [](JsonReader& r, Item& i) { return r.read_bool(i.grayscale); }},
    {"analysis", [](JsonReader& r, Item& i) { return read_analysis(r, i.analysis); }},
    {"guide", [](JsonReader& r, Item& i) { return read_guide(r, i.guide); }},
    {"guide_orientation", [](JsonReader& r, Item& i) { return r.read_u8(i.guide_orientation); }},
    {"crop", [](JsonReader& r, Item& i) { return read_crop(r, i.crop); }},
    {"kind", [](JsonReader& r, Item& i) { return read_kind(r, i.kind); }},
    {"locked", [](JsonReader& r, Item& i) { return r.read_bool(i.locked); }},
    {"pinned", [](JsonReader& r, Item& i) { return read_optional(r, i.pinned, read_pinned_rect); }},
    {"tags", [](JsonReader& r, Item& i) { return read_strings(r, i.tags); }},
}}};

// Each entry pairs a key that write_view emits with a lambda reading into the matching field. The
// template count must equal the number of entries.
constexpr JsonRecord<View, 2> kViewRecord{"struct View", "struct View with 2 elements", {{
    {"offset", [](JsonReader& r, View& v) { return read_vec2(r, v.offset); }, true},
    {"zoom", [](JsonReader& r, View& v) { return r.read_f32(v.zoom); }, true},
}}};

// Keys match write_window_settings. The same pattern holds for the watermark and watch records
// below.
constexpr JsonRecord<WindowSettings, 2> kWindowRecord{
    "struct WindowSettings", "struct WindowSettings with 2 elements", {{
        {"opacity", [](JsonReader& r, WindowSettings& w) { return r.read_f32(w.opacity); }},
        {"always_on_top", [](JsonReader& r, WindowSettings& w) { return r.read_bool(w.always_on_top); }},
    }}};

// position is read by name through read_watermark_position, the inverse of
// write_watermark_position.
constexpr JsonRecord<Watermark, 3> kWatermarkRecord{"struct Watermark", "struct Watermark with 3 elements", {{
    {"text", [](JsonReader& r, Watermark& w) { return r.read_string(w.text); }},
    {"position", [](JsonReader& r, Watermark& w) { return read_watermark_position(r, w.position); }},
    {"opacity", [](JsonReader& r, Watermark& w) { return r.read_f32(w.opacity); }},
}}};

// path goes through read_path, the counterpart of the native() string write_watch_folder emits.
constexpr JsonRecord<WatchFolder, 5> kWatchRecord{"struct WatchFolder", "struct WatchFolder with 5 elements", {{
    {"path", [](JsonReader& r, WatchFolder& w) { return r.read_path(w.path); }},
    {"seen", [](JsonReader& r, WatchFolder& w) { return read_strings(r, w.seen); }},
    {"skipped", [](JsonReader& r, WatchFolder& w) { return read_strings(r, w.skipped); }},
    {"frame", [](JsonReader& r, WatchFolder& w) {
         // write_watch_folder puts null here when frame is empty, so this reader must take either
         // null or an unsigned id for the round trip to give an equal board.
         return read_optional(r, w.frame, [](JsonReader& rr, std::uint64_t& id) { return rr.read_u64(id); });
     }},
    {"cursor", [](JsonReader& r, WatchFolder& w) {
         // Three floats in the write order x, y, row_height. cursor is assigned only once all
         // three were read.
         float f[3];
         if (!r.read_f32_array(f)) return false;
         w.cursor = {f[0], f[1], f[2]};
         return true;
     }},
}}};

// The top-level record read_board uses on the file's root value.
constexpr JsonRecord<Board, 7> kBoardRecord{"struct Board", "struct Board with 7 elements", {{
    {"items", [](JsonReader& r, Board& b) {
         // Each item is appended as a default Item and filled in place, so keys an item leaves out
         // keep their default values.
         return read_sequence(r, [&](JsonReader& rr) {
             b.items.emplace_back();
             return read_item(rr, b.items.back());
         });
     }, true},
    {"view", [](JsonReader& r, Board& b) { return read_view(r, b.view); }, true},
    {"next_id", [](JsonReader& r, Board& b) { return r.read_u64(b.next_id); }, true},
    {"window", [](JsonReader& r, Board& b) { return read_window_settings(r, b.window); }},
    {"watermark", [](JsonReader& r, Board& b) { return read_watermark(r, b.watermark); }},
    {"export_dir", [](JsonReader& r, Board& b) {
         // export_dir is written as its native string or null, and read back through read_path.
         return read_optional(r, b.export_dir, [](JsonReader& rr, std::filesystem::path& p) {
             return rr.read_path(p);
         });
     }},
    {"watch", [](JsonReader& r, Board& b) { return read_optional(r, b.watch, read_watch_folder); }},
}}};

}  // namespace

// ---- enums ----------------------------------------------------------------------

std::string_view analysis_name(Analysis value) { return name_of(kAnalysisNames, value); }
// Same index lookup as analysis_name, with its out-of-range fallback to the first name.
std::string_view guide_name(Guide value) { return name_of(kGuideNames, value); }
std::string_view watermark_position_name(WatermarkPosition value) {
    return name_of(kWatermarkPositionNames, value);
}

// Enums are stored as their names, not their numbers.
void write_analysis(JsonWriter& w, Analysis value) { w.value_string(analysis_name(value)); }
void write_guide(JsonWriter& w, Guide value) { w.value_string(guide_name(value)); }
void write_watermark_position(JsonWriter& w, WatermarkPosition value) {
    w.value_string(watermark_position_name(value));
}

// read_enum gets both the names and the matching values, in the same declared order.
bool read_analysis(JsonReader& r, Analysis& out) { return read_enum(r, kAnalysisNames, kAllAnalyses, out); }
bool read_guide(JsonReader& r, Guide& out) { return read_enum(r, kGuideNames, kAllGuides, out); }
bool read_watermark_position(JsonReader& r, WatermarkPosition& out) {
    return read_enum(r, kWatermarkPositionNames, kAllWatermarkPositions, out);
}

// ---- writers --------------------------------------------------------------------

void write_item(JsonWriter& w, const Item& item) {
    // Keys are written in the same order as the entries of kItemRecord.
    w.begin_object();
    w.key("id");
    w.value_uint(item.id);
    w.key("file");
    w.value_string(item.file);
    w.key("pos");
    write_floats(w, {item.pos.x, item.pos.y});
    w.key("size");
    write_floats(w, {item.size.x, item.size.y});
    w.key("rotation");
    w.value_uint(item.rotation);
    w.key("flip_x");
    w.value_bool(item.flip_x);
    w.key("grayscale");
    w.value_bool(item.grayscale);
    w.key("analysis");
    write_analysis(w, item.analysis);
    w.key("guide");
    write_guide(w, item.guide);
    w.key("guide_orientation");
    w.value_uint(item.guide_orientation);
    w.key("crop");
    write_floats(w, {item.crop.min_x, item.crop.min_y, item.crop.max_x, item.crop.max_y});
    w.key("kind");
    write_kind(w, item.kind);
    w.key("locked");
    w.value_bool(item.locked);
    // An absent pinned rectangle is written as null, so every key is present in the file.
    w.key("pinned");
    if (item.pinned) {
        const PinnedRect& p = *item.pinned;
        write_floats(w, {p.x, p.y, p.width, p.height});
    } else {
        w.value_null();
    }
    w.key("tags");
    write_strings(w, item.tags);
    w.end_object();
}

void write_view(JsonWriter& w, const View& view) {
    w.begin_object();
    w.key("offset");
    write_floats(w, {view.offset.x, view.offset.y});
    w.key("zoom");
    w.value_f32(view.zoom);
    w.end_object();
}

void write_window_settings(JsonWriter& w, const WindowSettings& window) {
    w.begin_object();
    w.key("opacity");
    w.value_f32(window.opacity);
    w.key("always_on_top");
    w.value_bool(window.always_on_top);
    w.end_object();
}

void write_watermark(JsonWriter& w, const Watermark& watermark) {
    w.begin_object();
    w.key("text");
    w.value_string(watermark.text);
    w.key("position");
    write_watermark_position(w, watermark.position);
    w.key("opacity");
    w.value_f32(watermark.opacity);
    w.end_object();
}

void write_watch_folder(JsonWriter& w, const WatchFolder& watch) {
    w.begin_object();
    w.key("path");
    // native() is written as a string unchecked. serialize_board has already refused paths that
    // are not valid UTF-8.
    w.value_string(watch.path.native());
    w.key("seen");
    write_strings(w, watch.seen);
    w.key("skipped");
    write_strings(w, watch.skipped);
    w.key("frame");
    if (watch.frame) {
        w.value_uint(*watch.frame);
    } else {
        w.value_null();
    }
    w.key("cursor");
    write_floats(w, {watch.cursor.x, watch.cursor.y, watch.cursor.row_height});
    w.end_object();
}

// The keys follow kBoardRecord's order. Nested records are delegated to their writers.
void write_board(JsonWriter& w, const Board& board) {
    w.begin_object();
    w.key("items");
    w.begin_array();
    // Items keep their vector order, and the reader appends them back in that order.
    for (const Item& item : board.items) write_item(w, item);
    w.end_array();
    w.key("view");
    write_view(w, board.view);
    w.key("next_id");
    w.value_uint(board.next_id);
    w.key("window");
    write_window_settings(w, board.window);
    w.key("watermark");
    write_watermark(w, board.watermark);
    w.key("export_dir");
    // Like the watch path, this relies on the UTF-8 check in serialize_board.
    if (board.export_dir) {
        w.value_string(board.export_dir->native());
    } else {
        w.value_null();
    }
    w.key("watch");
    if (board.watch) {
        write_watch_folder(w, *board.watch);
    } else {
        w.value_null();
    }
    w.end_object();
}

// ---- readers --------------------------------------------------------------------

bool read_item(JsonReader& r, Item& out) { return read_record(r, kItemRecord, out); }
bool read_view(JsonReader& r, View& out) { return read_record(r, kViewRecord, out); }
bool read_window_settings(JsonReader& r, WindowSettings& out) { return read_record(r, kWindowRecord, out); }
bool read_watermark(JsonReader& r, Watermark& out) { return read_record(r, kWatermarkRecord, out); }
bool read_watch_folder(JsonReader& r, WatchFolder& out) { return read_record(r, kWatchRecord, out); }
bool read_board(JsonReader& r, Board& out) { return read_record(r, kBoardRecord, out); }

// ---- whole files ----------------------------------------------------------------

Result<std::string> serialize_board(const Board& board) {
    // Both path checks run before any writing, so a bad path gives the error and no partial text.
    if (board.export_dir && !is_utf8_path(*board.export_dir)) return Error{std::string(kInvalidPathText)};
    if (board.watch && !is_utf8_path(board.watch->path)) return Error{std::string(kInvalidPathText)};
    std::string text;
    // This is only a capacity hint: 10 items reserve 1024 + 10 × 768 = 8704 bytes. Longer text
    // still grows the string.
    text.reserve(1024 + board.items.size() * 768);
    {
        // The writer lives in its own block so its destructor runs before the text is returned.
        JsonWriter w(text, JsonLayout::Pretty);
        write_board(w, board);
    }  // the writer trims the text when it goes
    return text;
}

Result<Board> deserialize_board(std::string_view bytes) {
    // Reading starts from a default Board, so fields the file leaves out keep their defaults.
    JsonReader r(bytes);
    Board board;
    // A successful read_board is not enough: finish must also pass. Either failure returns the
    // reader's error text, and no board is returned.
    if (!read_board(r, board) || !r.finish()) return Error{r.error()};
    return board;
}

}  // namespace plume
