#pragma once
// board.json: the text form of one Board. The writer produces the pretty layout with
// every field present (absent optional values as null); the reader accepts every
// record as an object or as an array of its fields and refuses the whole file at the
// first error. Reading a written board gives an equal board, and writing that again
// gives the same bytes.

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "board/records.h"

namespace plume {

// The whole file text, or "path contains invalid UTF-8 characters" when a folder path
// (export_dir, the watch path) is not valid UTF-8; then no text is produced.
Result<std::string> serialize_board(const Board& board);
// A board from the bytes of a file, or the reader's error text.
Result<Board> deserialize_board(std::string_view bytes);

// The stored names of enum values, in declared order.
inline constexpr std::array<std::string_view, 6> kAnalysisNames = {
    "None", "Values3", "Values5", "Saturation", "Detail", "Squint"};
inline constexpr std::array<std::string_view, 6> kGuideNames = {
    "None", "Thirds", "PhiGrid", "GoldenSpiral", "Diagonals", "Center"};
inline constexpr std::array<std::string_view, 6> kWatermarkPositionNames = {
    "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Center", "Tiled"};
inline constexpr std::array<std::string_view, 4> kKindNames = {"Image", "Palette", "Note", "Frame"};

std::string_view analysis_name(Analysis value);
std::string_view guide_name(Guide value);
std::string_view watermark_position_name(WatermarkPosition value);

// One writer and one reader per record and enum. The writers expect folder paths that
// were checked to be valid UTF-8; the readers leave fields that are left out at the
// value `out` holds, so `out` starts as a default record.
void write_item(JsonWriter& w, const Item& item);
void write_kind(JsonWriter& w, const Kind& kind);
void write_view(JsonWriter& w, const View& view);
void write_window_settings(JsonWriter& w, const WindowSettings& window);
void write_watermark(JsonWriter& w, const Watermark& watermark);
void write_watch_folder(JsonWriter& w, const WatchFolder& watch);
void write_analysis(JsonWriter& w, Analysis value);
void write_guide(JsonWriter& w, Guide value);
void write_watermark_position(JsonWriter& w, WatermarkPosition value);
void write_board(JsonWriter& w, const Board& board);

bool read_item(JsonReader& r, Item& out);
bool read_kind(JsonReader& r, Kind& out);
bool read_view(JsonReader& r, View& out);
bool read_window_settings(JsonReader& r, WindowSettings& out);
bool read_watermark(JsonReader& r, Watermark& out);
bool read_watch_folder(JsonReader& r, WatchFolder& out);
bool read_analysis(JsonReader& r, Analysis& out);
bool read_guide(JsonReader& r, Guide& out);
bool read_watermark_position(JsonReader& r, WatermarkPosition& out);
bool read_board(JsonReader& r, Board& out);

}  // namespace plume
