// Any bytes either fail with one error line or give a board whose text reads back as
// an equal board and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board_json.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_deserialize_board: %s\n", what);
    std::abort();
}

bool ends_with_position(const std::string& error) {
    const std::size_t at = error.rfind(" at line ");
    return at != std::string::npos && error.find(" column ", at) != std::string::npos &&
           error.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    plume::Result<plume::Board> board = plume::deserialize_board(bytes);
    if (!board) {
        if (!ends_with_position(board.error())) fault("error without a position");
        return 0;
    }
    // Everything read is valid UTF-8 and finite, so the board can always be written.
    plume::Result<std::string> text = plume::serialize_board(*board);
    if (!text) fault("a board that was read cannot be written");
    plume::Result<plume::Board> again = plume::deserialize_board(*text);
    if (!again) fault("written text does not read back");
    if (!(*again == *board)) fault("board changed through write and read");
    plume::Result<std::string> text_again = plume::serialize_board(*again);
    if (!text_again || *text_again != *text) fault("second write differs");
    return 0;
}
