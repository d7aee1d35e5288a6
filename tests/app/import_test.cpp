// The importer, the paste command and the drop step, with a fake clipboard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/edit/import.h"
#include "board/board_folder.h"
#include "headless.h"
#include "image/codec.h"
#include "platform/clipboard.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::TempDir;

// A clipboard that hands out what the test put on it as a paste's read does: the
// picture, else the words, else the failure, and counts the reads.
class FakeClipboard final : public SystemClipboard {
public:
    // Each call counts one read, then returns the first of picture, words and failure that the
    // test set. A picture therefore hides any words, and with neither set the stored failure is
    // returned.
    ClipboardPaste read_paste(const CancelToken&) const override {
        ++reads;
        if (picture) return *picture;
        if (words) return ClipboardText{*words};
        return failure;
    }
    // Only the words are shown here, never the picture. Tests that need the clipboard's own text
    // rely on this.
    std::optional<std::string> plain_text() const override { return words; }
    std::optional<ClipboardImage> picture;
    std::optional<std::string> words;
    ClipboardFailure failure = ClipboardFailure::NoImage;
    // The field is mutable because read_paste is const but must still count. Tests compare it to
    // check how many times a paste read the clipboard.
    mutable int reads = 0;
};

// Encodes a solid image of the given size. A failed encode is reported through EXPECT_TRUE and
// yields an empty vector, so the test goes on and fails later on a clearer check.
std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h, testing::Rgba color = {200, 30, 30, 255}) {
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(w, h, color));
    EXPECT_TRUE(png);
    return png ? *png : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Bitwise reflected CRC-32 as used for PNG chunks: start from all ones, fold in each byte, shift
// eight times with the polynomial XORed in when the low bit is set, then invert. It is needed to
// keep a rewritten chunk valid.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real small PNG whose header claims another size: the size reader trusts it.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
    // The real pixels are 8 × 8. Only the IHDR fields change, so any size taken from the file must
    // come from the header.
    std::vector<std::uint8_t> png = png_bytes(8, 8);
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ..., CRC.
    for (int i = 0; i < 4; ++i) {
        // Width and height are big-endian, so the shift 24 - 8i writes the most significant byte
        // first at offsets 16..19 and 20..23.
        png[std::size_t(16 + i)] = std::uint8_t(w >> (24 - 8 * i));
        png[std::size_t(20 + i)] = std::uint8_t(h >> (24 - 8 * i));
    }
    // A chunk's CRC covers its type and data but not its length: 4 type bytes plus 13 IHDR data
    // bytes start at offset 12, which gives 17 bytes. The CRC then follows at offsets 29..32.
    const std::uint32_t crc = crc32(std::span(png).subspan(12, 17));
    for (int i = 0; i < 4; ++i) png[std::size_t(29 + i)] = std::uint8_t(crc >> (24 - 8 * i));
    return png;
}

// Lists the file names in the board's images folder, sorted so comparisons do not depend on
// directory order. An empty result means the import left neither a stored file nor a temporary one
// behind.
std::vector<std::string> image_store_listing(const std::filesystem::path& board) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(board / "images")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        // Points at the same folder that app_ was built on, since members are set up before SetUp
        // runs.
        board_dir_ = dir_ / "board";
        ASSERT_TRUE(ensure_images_folder(board_dir_));
        // Starts every test with no clipboard, so a test sees only the fake it installs.
        app_.clipboard.reset();  // never the real one
    }
    // The canvas of a 1280 × 800 window.
    const ScreenRect canvas_{{0, 0}, {1280, 800}};
    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    // Built on the fake clock so time-based state, such as dirty_since, is driven by the test.
    BoardApp app_ = board_app_new(dir_ / "board", clock_.clock());

    // Each call installs a fresh fake owned by app_ and returns a reference to it. A later call
    // replaces the fake, so a reference from an earlier call must not be used after that.
    FakeClipboard& fake_clipboard() {
        auto fake = std::make_unique<FakeClipboard>();
        FakeClipboard& ref = *fake;
        app_.clipboard = std::move(fake);
        return ref;
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = dir_ / "files" / name;
        testing::write_file(path, bytes);
        return path;
    }
    // Returns an empty string when there is no status, so tests can expect "" for a silent
    // outcome.
    std::string status() const { return app_.status ? app_.status->text : ""; }
    // Files are read and stored on a job; the next frame places what it stored.
    void finish_imports() {
        // Waits until background jobs have ended, then lets the frame step place what they stored.
        // The final check proves no file-import job is left in hand.
        const testing::Waited ended = testing::wait_for_jobs_to_end();
        ASSERT_TRUE(ended) << ended.message();
        take_in_imports(app_, canvas_);
        EXPECT_EQ(app_.jobs_in_hand.of(JobKind::FileImport), 0u);
    }
};

// ---- import_files_at -----------------------------------------------------------

TEST_F(Import, ThreeFilesWithATextFileSecondGiveTwoItemsOneUndoStepAndAStatus) {
    // The view has offset (100, -50) and zoom 2. A board point is the screen point minus the
    // canvas origin and the offset, divided by the zoom.
    app_.board.view = View{{100, -50}, 2.0f};
    // The new items take ids 7 and 8, and next_id ends at 9.
    app_.board.next_id = 7;
    // The old selection of 99 must be replaced by the new items, not extended.
    app_.selection = {99};
    const ScreenRect canvas{{10, 20}, {1290, 820}};
    const std::vector<ImportFile> files = {
        {png_bytes(40, 20), "a.png"},
        {bytes_of("just some words\n"), "notes.txt"},
        {png_bytes(10, 30, {1, 2, 3, 255}), "b.png"},
    };
    // The text file in the middle is skipped but counted. The second image still takes the next
    // 24-point step, so the step follows stored images, not list positions.
    import_files_at(app_, canvas, {510, 370}, files);

    ASSERT_EQ(app_.board.items.size(), 2u);
    const Item& first = app_.board.items[0];
    const Item& second = app_.board.items[1];
    // Board point under (510, 370): ((510 - 10 - 100) / 2, (370 - 20 + 50) / 2) = (200, 200).
    EXPECT_EQ(first.size, (Vec2{40, 20}));
    EXPECT_EQ(first.pos, (Vec2{200 - 20, 200 - 10}));
    // 24 screen points at zoom 2 are 12 board units.
    EXPECT_EQ(second.size, (Vec2{10, 30}));
    EXPECT_EQ(second.pos, (Vec2{212 - 5, 212 - 15}));
    EXPECT_EQ(first.id, 7u);
    EXPECT_EQ(second.id, 8u);
    EXPECT_EQ(app_.board.next_id, 9u);
    EXPECT_EQ(app_.selection, (Selection{7, 8}));
    ASSERT_EQ(app_.undo_stack.size(), 1u);
    // The single undo snapshot holds the board as it was before the import, which had no items.
    EXPECT_TRUE(app_.undo_stack[0].empty());
    // Set because the board changed and now needs saving.
    EXPECT_TRUE(app_.dirty_since);
    EXPECT_EQ(status(), "1 file(s) were not images I can read");

    // Every other field is a plain new image.
    Item expected = first;
    expected.rotation = 0;
    expected.flip_x = expected.grayscale = expected.locked = false;
    expected.analysis = Analysis::None;
    expected.guide = Guide::None;
    expected.guide_orientation = 0;
    expected.crop = CropRect{};
    expected.kind = kind::Image{};
    expected.pinned.reset();
    expected.tags.clear();
    EXPECT_EQ(first, expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(image_path(board_dir_, first.file).value()));
    // The stored name has 16 characters before a ".png" extension, whatever the source file was
    // called.
    EXPECT_EQ(first.file.substr(16), ".png");
}

TEST_F(Import, OnlyUnreadableFilesTakeNoUndoStepAndKeepTheSelection) {
    app_.board.items.push_back(testing::image_item(1, "old.png", {0, 0}, {10, 10}));
    app_.board.next_id = 2;
    app_.selection = {1};
    // The bytes start like a little-endian TIFF header, padded to 64 bytes, so the type is
    // recognised but there is no decoder for it.
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    tiff.resize(64, 0);
    std::vector<std::uint8_t> damaged = png_bytes(8, 8);
    // Cutting at 20 bytes leaves the IHDR width but not its height.
    damaged.resize(20);  // the header is cut off
    const std::vector<ImportFile> files = {
        {bytes_of("hello"), "a.txt"},
        {tiff, "scan.tif"},  // recognised by its bytes, but we cannot decode it
        {damaged, "cut.png"},
        {bytes_of("no extension either"), ""},
    };
    // None of the four files can be imported. The nameless text file is counted as well, which
    // gives four.
    import_files_at(app_, canvas_, {640, 400}, files);
    EXPECT_EQ(app_.board.items.size(), 1u);
    EXPECT_EQ(app_.selection, (Selection{1}));
    EXPECT_TRUE(app_.undo_stack.empty());
    // Nothing changed, so the board is not marked dirty and no undo step is taken.
    EXPECT_FALSE(app_.dirty_since);
    EXPECT_EQ(app_.board.next_id, 2u);
    EXPECT_EQ(status(), "4 file(s) were not images I can read");
    EXPECT_TRUE(image_store_listing(board_dir_).empty());
}

TEST_F(Import, AnEmptyListDoesNothing) {
    // An empty list sets no status at all, not even an empty one.
    import_files_at(app_, canvas_, {640, 400}, {});
    EXPECT_TRUE(app_.board.items.empty());
    EXPECT_TRUE(app_.undo_stack.empty());
    EXPECT_FALSE(app_.status);
    EXPECT_FALSE(app_.dirty_since);
}

TEST_F(Import, LargeImagesAreShrunkToHalfTheCanvasSmallerSideNeverEnlarged) {
    struct Case {
        std::uint32_t w, h;
        float zoom;
        Vec2 size;
    };
    // L is half the canvas's smaller side: 800 / 2 = 400. With m the longer side on screen (pixels
    // × zoom), an image where m > L is scaled by s = L / m. The first case gives 4000 × 0.1 = 400
    // and 1000 × 0.1 = 100.
    const Case cases[] = {
        {4000, 1000, 1.0f, {400, 100}},    // m = 4000 > L = 400: s = 0.1
        {4000, 1000, 0.1f, {4000, 1000}},  // m = 400 is not above L
        {1000, 4000, 1.0f, {100, 400}},    // the longer side counts, whichever it is
        {400, 40, 1.0f, {400, 40}},        // exactly L
        {16, 8, 4.0f, {16, 8}},            // small images keep their size at any zoom
        {1000, 500, 2.0f, {200, 100}},     // m = 2000 on screen: s = 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at zoom " + std::to_string(c.zoom));
        // Clears the items so each case checks a single first item at the import point, without
        // the 24-point step.
        app_.board.items.clear();
        // The offset is zero and the canvas starts at the origin, so the board point under (640,
        // 400) is (640 / zoom, 400 / zoom).
        app_.board.view = View{{0, 0}, c.zoom};
        const ImportFile file{png_bytes(c.w, c.h), "big.png"};
        import_files_at(app_, canvas_, {640, 400}, std::span(&file, 1));
        ASSERT_EQ(app_.board.items.size(), 1u);
        const Item& item = app_.board.items[0];
        EXPECT_NEAR(item.size.x, c.size.x, 1e-3);
        EXPECT_NEAR(item.size.y, c.size.y, 1e-3);
        // Centred on the board point under the import point.
        EXPECT_NEAR(item.pos.x + item.size.x / 2, 640 / c.zoom, 1e-3);
        EXPECT_NEAR(item.pos.y + item.size.y / 2, 400 / c.zoom, 1e-3);
    }
}

TEST_F(Import, AHeaderBeyondTheDecodeLimitIsRefusedAsTooLargeWithItsSize) {
    // 20000 × 20000 RGBA needs 1.6 GB: the view could never be decoded.
    const std::vector<ImportFile> files = {{png_claiming(20000, 20000), "huge.png"}, {png_claiming(9, 7), "ok.png"}};
    import_files_at(app_, canvas_, {640, 400}, files);
    ASSERT_EQ(app_.board.items.size(), 1u);
    EXPECT_EQ(app_.board.items[0].size, (Vec2{9, 7}));
    EXPECT_EQ(status(), "1 image too large to open (20000 \u00d7 20000 pixels)");
}

TEST_F(Import, EachReasonForRefusingFilesIsCountedApartInTheStatus) {
    const ImportFile text{bytes_of("words"), "a.txt"};
    const ImportFile huge{png_claiming(20000, 20000), "huge.png"};
    const ImportFile wider{png_claiming(40000, 16000), "wider.png"};
    const ImportFile image{png_claiming(9, 7), "ok.png"};
    // Each refusal reason has its own count and clause, and clauses are joined with "; ". When
    // several files are too large, only the first one's size is given.
    const struct {
        const char* what;
        std::vector<ImportFile> files;
        std::string status;
    } cases[] = {
        {"two not images", {text, image, text}, "2 file(s) were not images I can read"},
        {"two too large: the first one's size", {huge, wider}, "2 images too large to open (the first is 20000 \u00d7 20000 pixels)"},
        {"not an image and too large", {huge, text}, "1 file(s) were not images I can read; 1 image too large to open (20000 \u00d7 20000 pixels)"},
        {"all stored", {image}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the status so each case sees only its own message. Items are left to pile up
        // because only the status is checked.
        app_.status.reset();
        import_files_at(app_, canvas_, {640, 400}, c.files);
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(Import, TheSameImageTwiceIsStoredOnceAndMakesTwoItems) {
    const std::vector<std::uint8_t> png = png_bytes(30, 30);
    // The bytes are identical and only the names differ, so the store keeps one file and both
    // items point to it.
    const std::vector<ImportFile> files = {{png, "a.png"}, {png, "copy of a.png"}};
    import_files_at(app_, canvas_, {640, 400}, files);
    ASSERT_EQ(app_.board.items.size(), 2u);
    EXPECT_EQ(app_.board.items[0].file, app_.board.items[1].file);
    EXPECT_EQ(image_store_listing(board_dir_), std::vector<std::string>{app_.board.items[0].file});
    EXPECT_FALSE(app_.status);  // a fully successful import says nothing
}

TEST_F(Import, EachImportTakesOneUndoSnapshotAndTheNextOneStartsAtItsOwnPoint) {
    const ImportFile a{png_bytes(10, 10), "a.png"};
    const ImportFile b{png_bytes(12, 12, {0, 0, 255, 255}), "b.png"};
    // Both imports use the same point. The second item, 12 × 12, is centred at (100, 100), which
    // puts its corner at 100 - 6 = 94.
    import_files_at(app_, canvas_, {100, 100}, std::span(&a, 1));
    import_files_at(app_, canvas_, {100, 100}, std::span(&b, 1));
    ASSERT_EQ(app_.undo_stack.size(), 2u);
    // The first snapshot was taken on an empty board and the second after one item, which gives
    // sizes 0 and 1.
    EXPECT_EQ(app_.undo_stack[0].size(), 0u);
    EXPECT_EQ(app_.undo_stack[1].size(), 1u);
    ASSERT_EQ(app_.board.items.size(), 2u);
    EXPECT_EQ(app_.board.items[1].pos, (Vec2{94, 94}));  // no step between imports
    EXPECT_EQ(app_.selection, (Selection{app_.board.items[1].id}));
}

TEST_F(Import, AStoreThatFailsPartWayLeavesNoFileAndSaysSoOnStandardError) {
    const std::vector<std::uint8_t> big = png_bytes(300, 300, {1, 2, 3, 4});
    // Let writes fail with EFBIG after 64 bytes instead of killing the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Lowers only the soft limit to 64 bytes. That is far below an encoded 300 × 300 image, so the
    // store fails part-way.
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    const ImportFile file{big, "big.png"};
    import_files_at(app_, canvas_, {640, 400}, std::span(&file, 1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Puts back the limit and the signal action at once, before any checks. The limit applies to
    // the whole process.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    sigaction(SIGXFSZ, &before, nullptr);

    const std::string prefix = "plumedeck: import failed: ";
    // The captured error must start with the prefix and be a single line.
    EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(app_.board.items.empty());
    EXPECT_TRUE(app_.undo_stack.empty());
    // The status gives the system's reason, not "not an image".
    const std::string reason = err.substr(prefix.size(), err.size() - prefix.size() - 1);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(status(), "1 file(s) could not be stored: " + reason);
    EXPECT_TRUE(image_store_listing(board_dir_).empty());  // neither the name nor a temporary
}

// ---- pasted text ---------------------------------------------------------------

TEST(PastedText, LinesSplitAtLineFeedsDroppingTheCarriageReturnBeforeOne) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    // Lines split at each LF, and an LF at the very end adds no empty line. A CR is dropped only
    // directly before an LF, so a lone CR stays inside the line.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\rb\r", {"a\rb\r"}},  // only a carriage return before a line feed goes
        {" x \r\n\r\ny", {" x ", "", "y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pasted_text_lines(c.text), c.lines) << c.text;
    }
}

TEST_F(Import, PastedTextNamesFilesByTrimmedLinesWithoutFileSchemes) {
    const auto a = write("a.png", png_bytes(4, 4));
    const auto b = write("with space.png", png_bytes(5, 5));
    const auto c = write("c.txt", bytes_of("x"));
    std::filesystem::create_directories(dir_ / "files" / "folder");
    // The folder, the missing path, the empty line and "not a path at all" are all skipped. The
    // double scheme is stripped twice. c.txt is kept, because collecting checks only that a
    // regular file exists, not that it is an image.
    const std::string text = "  file://" + a.string() + "  \r\n" +  // scheme, blanks and CR
                             "\n" +                                  // empty line
                             (dir_ / "files" / "folder").string() + "\n" +
                             "\t" + (dir_ / "files" / "missing.png").string() + "\n" +
                             "file://file://" + b.string() + "\r\n" +  // the scheme twice
                             "not a path at all\n" + c.string();       // a last line without LF
    EXPECT_EQ(collect_pasted_file_paths(text), (std::vector<std::filesystem::path>{a, b, c}));
    // No text yields no paths, and a bare scheme leaves an empty path that names nothing.
    EXPECT_TRUE(collect_pasted_file_paths(std::nullopt).empty());
    EXPECT_TRUE(collect_pasted_file_paths(std::string("file://")).empty());
    // A line with an embedded NUL yields no path, even though the part before the NUL names a real
    // file.
    EXPECT_TRUE(collect_pasted_file_paths(a.string() + std::string(1, '\0') + "x").empty());
}

TEST_F(Import, FirstFileInPastedTextAdvancesPastTheLineItReturns) {
    const auto a = write("a.png", png_bytes(4, 4));
    const auto b = write("b.png", png_bytes(4, 4));
    const std::string as = a.string();
    const std::string bs = b.string();
    // The span is a cursor. Each call skips lines until it finds a file, returns that file and
    // leaves the span just after its line.
    const std::vector<std::string_view> all = {"", as, "nothing", bs, "   "};
    std::span<const std::string_view> lines(all);
    // Skips "" and returns a, so {"nothing", bs, "   "} is left, which is three lines.
    EXPECT_EQ(first_file_in_pasted_text(lines), a);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(first_file_in_pasted_text(lines), b);
    // No file is found in "   ", so the call consumes the rest and returns nullopt with the span
    // empty.
    EXPECT_EQ(first_file_in_pasted_text(lines), std::nullopt);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Import, ReadPastedFilesLeavesOutFilesThatCannotBeRead) {
    const auto a = write("a.png", png_bytes(4, 4));
    std::filesystem::create_directories(dir_ / "files" / "folder");
    // The missing file and the folder are dropped without error, leaving only a, with its source
    // path and exact bytes.
    const std::vector<std::filesystem::path> paths = {dir_ / "files" / "gone.png", a, dir_ / "files" / "folder"};
    const std::vector<ImportFile> files = read_pasted_files(paths);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].source, a);
    EXPECT_EQ(files[0].bytes, png_bytes(4, 4));
}

// ---- the paste command ----------------------------------------------------------

TEST_F(Import, AnImageOnTheClipboardWinsOverTextAndIsStoredAsPng) {
    const auto file = write("a.png", png_bytes(4, 4));
    FakeClipboard& clipboard = fake_clipboard();
    RgbaImage picture = testing::make_image(3, 2, [](std::uint32_t x, std::uint32_t y) {
        return testing::Rgba{std::uint8_t(x * 80), std::uint8_t(y * 90), 7, std::uint8_t(100 + x)};
    });
    // The extra byte is beyond 3 × 2 × 4, so it must be ignored when the picture is stored and
    // checked.
    picture.pixels.push_back(1);  // extra bytes beyond W × H × 4 are not part of it
    clipboard.picture = ClipboardImage{3, 2, picture.pixels};
    clipboard.words = file.string();
    // The clipboard text and the pasted text both name a PNG, but the picture wins. Only the
    // picture's 3 × 2 size appears.
    paste_from_clipboard(app_, canvas_, {300, 200}, file.string());
    finish_imports();

    ASSERT_EQ(app_.board.items.size(), 1u);
    const Item& item = app_.board.items[0];
    EXPECT_EQ(item.size, (Vec2{3, 2}));
    // The 3 × 2 picture is centred on (300, 200) at zoom 1, which gives (300 - 1.5, 200 - 1).
    EXPECT_EQ(item.pos, (Vec2{298.5f, 199}));
    EXPECT_EQ(item.file.substr(16), ".png");
    // Decoding the stored file back proves the pixels, including alpha, round-trip unchanged.
    Result<RgbaImage> stored = decode_image_file(image_path(board_dir_, item.file).value());
    ASSERT_TRUE(stored);
    picture.pixels.pop_back();
    EXPECT_EQ(stored->pixels, picture.pixels);
    EXPECT_EQ(clipboard.reads, 1);
    EXPECT_EQ(app_.undo_stack.size(), 1u);
}

TEST_F(Import, WithoutAnImageThePastedTextOrElseTheClipboardTextNamesTheFiles) {
    const auto a = write("a.png", png_bytes(4, 4));
    const auto b = write("b.png", png_bytes(6, 6));
    const auto c = write("c.png", png_bytes(8, 8));
    FakeClipboard& clipboard = fake_clipboard();
    // A 10 × 10 picture needs 400 bytes. With 399 it is not taken, and the paste falls back to
    // text.
    clipboard.picture = ClipboardImage{10, 10, std::vector<std::uint8_t>(399, 255)};  // one byte short
    clipboard.words = c.string();

    // The text the toolkit's paste carried: the clipboard's own text is not read.
    paste_from_clipboard(app_, canvas_, {640, 400}, "junk\n" + a.string() + "\n" + b.string() + "\n");
    finish_imports();
    ASSERT_EQ(app_.board.items.size(), 2u);
    EXPECT_EQ(app_.board.items[0].size, (Vec2{4, 4}));
    EXPECT_EQ(app_.board.items[1].size, (Vec2{6, 6}));
    // The centres are 24 points apart, and the left edges differ by half the width difference: 24
    // - (6 - 4) / 2 = 23.
    EXPECT_EQ(app_.board.items[1].pos.x - app_.board.items[0].pos.x, 24 - 1);  // 24 points, sizes differ by 2
    EXPECT_EQ(app_.undo_stack.size(), 1u);

    // Ctrl+V alone on a clipboard without an image: the clipboard's text.
    clipboard.picture.reset();
    paste_from_clipboard(app_, canvas_, {640, 400}, std::nullopt);
    finish_imports();
    ASSERT_EQ(app_.board.items.size(), 3u);
    EXPECT_EQ(app_.board.items[2].size, (Vec2{8, 8}));
    // Each paste read the clipboard once, even the first one, which also carried pasted text.
    EXPECT_EQ(clipboard.reads, 2);
    EXPECT_FALSE(app_.status);

    // A read that failed leaves the pasted text to name the files.
    clipboard.words.reset();
    // The read now fails and there are no words, so the pasted path must still import, and it does
    // so silently.
    clipboard.failure = ClipboardFailure::OwnerSilent;
    paste_from_clipboard(app_, canvas_, {640, 400}, a.string());
    finish_imports();
    ASSERT_EQ(app_.board.items.size(), 4u);
    EXPECT_FALSE(app_.status);
}

TEST_F(Import, APasteWithNothingToImportSaysWhy) {
    const auto text_file = write("words.txt", bytes_of("words"));
    struct Case {
        const char* what;
        bool clipboard;
        std::optional<ClipboardImage> picture;
        std::optional<std::string> clipboard_text;
        std::optional<std::string> pasted;
        ClipboardFailure failure = ClipboardFailure::NoImage;
        std::string status = "Clipboard has no image";
    };
    // 0xFFFFFFFF × 0xFFFFFFFF × 4 cannot be held in a byte count, so this size must be refused,
    // not wrapped.
    const std::uint32_t huge = 0xFFFFFFFFu;
    // Every case below imports nothing. Most of them end with the default "no image" status. A
    // clipboard failure's own reason takes over, even when there is pasted text that names no
    // file.
    const Case cases[] = {
        {"no clipboard, no text", false, std::nullopt, std::nullopt, std::nullopt},
        {"an empty clipboard", true, std::nullopt, std::nullopt, std::nullopt},
        {"a pasted text naming no file", true, std::nullopt, "/no/such/file.png", "hello\nworld"},
        {"an empty pasted text", true, std::nullopt, std::nullopt, ""},
        {"an image without pixels", true, ClipboardImage{0, 0, {}}, std::nullopt, std::nullopt},
        {"a size whose byte count overflows", true, ClipboardImage{huge, huge, std::vector<std::uint8_t>(16)},
         std::nullopt, std::nullopt},
        {"an owner that sent nothing in time", true, std::nullopt, std::nullopt, std::nullopt,
         ClipboardFailure::OwnerSilent, "The clipboard's owner did not send its data in time"},
        {"an image beyond the bound, a pasted text naming no file", true, std::nullopt, std::nullopt, "hello",
         ClipboardFailure::TooLarge, "The clipboard's image is too large (over 256 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_.status.reset();
        // Each case gets a fresh fake, or no clipboard at all for the first case.
        if (c.clipboard) {
            FakeClipboard& clipboard = fake_clipboard();
            clipboard.picture = c.picture;
            clipboard.words = c.clipboard_text;
            clipboard.failure = c.failure;
        } else {
            app_.clipboard.reset();
        }
        paste_from_clipboard(app_, canvas_, {640, 400}, c.pasted);
        finish_imports();
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(app_.board.items.empty());
        EXPECT_TRUE(app_.undo_stack.empty());
    }
    // A named file that is no image is an import, and counted as such.
    paste_from_clipboard(app_, canvas_, {640, 400}, text_file.string());
    finish_imports();
    EXPECT_EQ(status(), "1 file(s) were not images I can read");
}

// A clipboard whose owner answers only when the test lets it: each read waits until
// it is let go (then gives its picture) or cancelled.
class SlowClipboard final : public SystemClipboard {
public:
    // Polls every 2 ms until either let_go is set, which returns a 2 × 1 picture, or the token is
    // cancelled. A cancelled read returns the Cancelled failure.
    ClipboardPaste read_paste(const CancelToken& cancel) const override {
        ++reads;
        while (!cancel.cancelled()) {
            if (let_go.load()) return ClipboardImage{2, 1, std::vector<std::uint8_t>(8, 200)};
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ClipboardFailure::Cancelled;
    }
    std::optional<std::string> plain_text() const override { return std::nullopt; }
    std::atomic<bool> let_go{false};
    mutable std::atomic<int> reads{0};
};

// A paste reads the clipboard on a job: the window goes on, the status says
// "Pasting…", a second paste waits for the first, Escape cancels the read (saying
// nothing), and the picture lands where the board was under the paste's point.
TEST_F(Import, APasteReadsTheClipboardOffTheFrameAndEscapeCancelsIt) {
    // Held here as well, so the test can release the owner and count reads while the job runs.
    auto slow = std::make_shared<SlowClipboard>();
    app_.clipboard = slow;
    testing::Headless headless(clock_);
    paste_from_clipboard(app_, canvas_, {100, 100}, std::nullopt);
    // The second paste, at (300, 200), is queued behind the first one's read.
    paste_from_clipboard(app_, canvas_, {300, 200}, std::nullopt);
    headless.frame(app_);
    EXPECT_EQ(standing_status(app_), std::optional<std::string>("Pasting\u2026"));
    EXPECT_EQ(app_.import_queue.size(), 1u) << "the second paste waits for the first";
    EXPECT_TRUE(app_.board.items.empty());

    FrameInput escape;
    // A press and a release of Escape in one frame cancel the read that is running.
    escape.events = {KeyEvent{Key::Escape, true, false, {}}, KeyEvent{Key::Escape, false, false, {}}};
    headless.frame(app_, escape);
    // Once the first read is cancelled, the queued paste starts: that makes two reads and an empty
    // queue.
    const testing::Waited next = headless.wait_for_frames(app_, "the second paste's read", [&](std::string& seen) {
        seen = std::to_string(slow->reads.load()) + " reads, " + std::to_string(app_.import_queue.size()) + " queued";
        return slow->reads.load() == 2 && app_.import_queue.empty();
    });
    ASSERT_TRUE(next) << next.message();
    EXPECT_TRUE(app_.board.items.empty()) << "the cancelled paste imports nothing";
    EXPECT_EQ(status(), "") << "and says nothing";

    // The view moves before the picture arrives. The board point was fixed when the paste was
    // made, so it is unaffected.
    app_.board.view.offset = {50, 0};  // the view moves while the owner sends
    slow->let_go = true;
    const testing::Waited placed = headless.wait_for_frames(app_, "the pasted picture", [&](std::string& seen) {
        seen = std::to_string(app_.board.items.size()) + " items";
        return app_.board.items.size() == 1;
    });
    ASSERT_TRUE(placed) << placed.message();
    EXPECT_EQ(app_.board.items[0].size, (Vec2{2, 1}));
    // A 2 × 1 picture centred on the board point (300, 200) taken at offset zero gives (299,
    // 199.5).
    EXPECT_EQ(app_.board.items[0].pos, (Vec2{299, 199.5f})) << "centred where the board was under the paste";
    EXPECT_EQ(standing_status(app_), std::nullopt);
}

TEST_F(Import, APastedPathThatCannotBeReadSaysWhyInTheStatusAndOnStandardError) {
    const std::filesystem::path files = dir_ / "files";
    std::filesystem::create_directories(files);
    const std::filesystem::path fifo = files / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path device = files / "device.png";
    // A link to /dev/zero exists but is not a regular file, so it must be refused rather than
    // read.
    std::filesystem::create_symlink("/dev/zero", device);
    // 3 GiB, sparse: nothing is written but its size.
    const std::filesystem::path big = files / "big.png";
    testing::write_file(big, png_bytes(4, 4));
    // Grows the file to 3 << 30 = 3221225472 bytes without writing data, so the size check can be
    // tested cheaply.
    std::filesystem::resize_file(big, std::uintmax_t(3) << 30);
    const auto image = write("a.png", png_bytes(6, 6));
    const struct {
        const char* what;
        std::string pasted;
        std::string status;
        std::size_t items;
    } cases[] = {
        {"a FIFO", fifo.string(), "Can't read pipe.png: not a regular file", 0},
        {"a link to a device", device.string(), "Can't read device.png: not a regular file", 0},
        {"a 3 GiB file", big.string(), "Can't read big.png: file too large (3221225472 bytes)", 0},
        {"a FIFO beside an image", fifo.string() + "\n" + image.string(), "Can't read pipe.png: not a regular file", 1},
        {"two unreadable", fifo.string() + "\n" + device.string(),
         "Can't read pipe.png: not a regular file (and 1 more)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app_.status.reset();
        app_.board.items.clear();
        ::testing::internal::CaptureStderr();
        paste_from_clipboard(app_, canvas_, {640, 400}, c.pasted);
        finish_imports();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(app_.board.items.size(), c.items);
        // Standard error must name the first pasted path, cut at its first line feed, followed by
        // a reason.
        EXPECT_NE(err.find("plumedeck: " + c.pasted.substr(0, c.pasted.find('\n')) + ": "), std::string::npos) << err;
    }
}

// ---- dropped files --------------------------------------------------------------

class Drop : public Import {
protected:
    // Builds the minimum frame context a drop needs: a shared font atlas, a repaint scheduler that
    // does nothing, a fake uploader and an empty viewport list. It then runs the drop step and
    // waits for the import.
    void drop(const FrameInput& input) {
        UiFonts* fonts = nullptr;
        testing::shared_atlas(&fonts);
        RepaintScheduler repaint(clock_.clock(), [] {});
        testing::FakeUploader uploader;
        std::vector<ViewportCommand> viewport;
        FrameContext frame{input, canvas_, repaint.handle(), uploader, *fonts, viewport};
        import_dropped_files(app_, frame, canvas_);
        finish_imports();
    }
};

TEST_F(Drop, FilesLandAtThePointerInsideTheCanvasElseAtItsCentre) {
    const auto a = write("a.png", png_bytes(20, 10));
    struct Case {
        std::optional<ScreenPoint> pointer;
        Vec2 centre;
    };
    // A pointer on the canvas edge, up to and including (1280, 800), counts as inside. A pointer
    // outside, or none at all, puts the files at the canvas centre (640, 400).
    const Case cases[] = {
        {ScreenPoint{300, 200}, {300, 200}},
        {ScreenPoint{1280, 800}, {1280, 800}},  // edges included
        {ScreenPoint{1281, 200}, {640, 400}},
        {std::nullopt, {640, 400}},
    };
    for (const Case& c : cases) {
        app_.board.items.clear();
        FrameInput input;
        input.pointer = c.pointer;
        input.dropped_files = {a};
        drop(input);
        ASSERT_EQ(app_.board.items.size(), 1u);
        const Item& item = app_.board.items[0];
        // The item is 20 × 10, so its centre is its corner plus (10, 5).
        EXPECT_EQ((Vec2{item.pos.x + 10, item.pos.y + 5}), c.centre);
    }
}

TEST_F(Drop, AFileThatCannotBeReadIsReportedAndTheOthersAreImportedInDropOrder) {
    const auto a = write("a.png", png_bytes(20, 10));
    const auto b = write("b.png", png_bytes(30, 10, {0, 255, 0, 255}));
    const auto missing = dir_ / "files" / "missing.png";
    FrameInput input;
    input.pointer = ScreenPoint{100, 100};
    input.dropped_files = {a, missing, b};
    ::testing::internal::CaptureStderr();
    drop(input);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The missing file is reported once on standard error with the system's reason. It does not
    // stop the drop.
    EXPECT_EQ(err, "plumedeck: " + missing.string() + ": No such file or directory\n");
    ASSERT_EQ(app_.board.items.size(), 2u);
    EXPECT_EQ(app_.board.items[0].size, (Vec2{20, 10}));
    EXPECT_EQ(app_.board.items[1].size, (Vec2{30, 10}));
    // b takes the first 24-point step from (100, 100), to a centre of (124, 124). The missing file
    // takes no step.
    EXPECT_EQ(app_.board.items[1].pos, (Vec2{124 - 15, 124 - 5}));
    EXPECT_FALSE(app_.status);  // an unreadable drop is not counted as an unreadable image
    EXPECT_EQ(app_.undo_stack.size(), 1u);
}

TEST_F(Drop, NoDroppedFilesDoNothing) {
    FrameInput input;
    input.pointer = ScreenPoint{100, 100};
    drop(input);
    EXPECT_TRUE(app_.board.items.empty());
    EXPECT_FALSE(app_.status);
}

// Through the whole frame: the canvas takes drops only while no window blocks it.
TEST_F(Drop, FilesDroppedWhileAWindowBlocksTheCanvasAreNotImported) {
    // Keeps anything the full frame reads or writes under the user's home inside the temporary
    // folder.
    testing::use_private_home(dir_.path());
    const auto a = write("a.png", png_bytes(20, 10));
    app_.board.items.push_back(testing::image_item(app_.board.next_id++, "old.png", {0, 0}, {10, 10}));
    app_.selection = {0};  // the Tags window needs a selection to stay open
    testing::Headless headless(clock_);
    FrameInput input;
    input.pointer = ScreenPoint{300, 200};
    input.dropped_files = {a};
    struct Case {
        const char* window;
        bool* flag;
    };
    const Case cases[] = {
        {"Export PNG", &app_.export_window.export_open},
        {"Boards", &app_.boards_window.boards_open},
        {"Tags", &app_.tags_window.tags_open},
    };
    // Each window is opened for one frame only. While it is open, the drop is not imported and the
    // board keeps its single item.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        *c.flag = true;
        headless.frame(app_, input);
        *c.flag = false;
        EXPECT_EQ(app_.board.items.size(), 1u);
    }
    // With every window closed, the same drop is taken. It is placed on a later frame, once the
    // job has finished.
    headless.frame(app_, input);
    const testing::Waited placed = headless.wait_for_frames(app_, "the dropped file placed", [&](std::string& seen) {
        seen = std::to_string(app_.board.items.size()) + " items";
        return app_.board.items.size() == 2;
    });
    ASSERT_TRUE(placed) << placed.message();
    // The 20 × 10 image is centred on the pointer (300, 200), which gives (290, 195).
    EXPECT_EQ(app_.board.items[1].pos, (Vec2{290, 195}));
}

// ---- the clipboard's uri lists ----------------------------------------------------

TEST(ClipboardUriList, FilePathsArePercentDecodedAndCommentsLeftOut) {
    // Comment lines are dropped and CRLF becomes LF. In file URIs, escapes are decoded and a
    // localhost host is removed, so a%2Fb becomes a/b. Other schemes are left as they are, and so
    // are malformed escapes.
    EXPECT_EQ(decode_uri_list("# copied\r\nfile:///tmp/with%20space.png\r\nfile://localhost/a%2Fb\r\n"
                              "https://example.com/x%20y\r\nfile:///bad%zz%4\n"),
              "file:///tmp/with space.png\nfile:///a/b\nhttps://example.com/x%20y\nfile:///bad%zz%4\n");
    EXPECT_EQ(decode_uri_list(""), "");
}

TEST(ClipboardStringType, Latin1BothWays) {
    struct Case {
        std::string latin1;
        std::string utf8;
        std::string back;  // the UTF-8 text as Latin-1 again
    };
    // Every Latin-1 byte maps to one UTF-8 character and back again, and an empty string stays
    // empty.
    const std::vector<Case> cases = {
        {"plain", "plain", "plain"},
        {"caf\xE9 \xFF\xA0", "caf\u00E9 \u00FF\u00A0", "caf\xE9 \xFF\xA0"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_from_latin1(c.latin1), c.utf8);
        EXPECT_EQ(latin1_from_utf8(c.utf8), c.back);
    }
    // Beyond Latin-1 (Greek, an emoji) each character becomes one '?'.
    EXPECT_EQ(latin1_from_utf8("\u03A7a \U0001F3A8"), "?a ?");
}

}  // namespace
}  // namespace plume
