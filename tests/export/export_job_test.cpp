/*
 * Tests the PNG export: export_png takes an ExportJob holding the images folder, the export
 * folder, the items, a watermark, a cancel token and an optional after_write hook, renders the
 * items through render_export and writes a file named from the UTC time into the export folder.
 * The rendering tests check size, placement, image transforms, blending, study views and stacking
 * on a canvas with a 32-pixel margin, and the failure tests check the exact error texts. The write
 * tests use after_write, called with the byte count after each written piece, to inspect the
 * folder mid-write, to cancel or to fail, and require the folder to end with the whole picture or
 * nothing of the export's own.
 */
#include "export/export_job.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "export/pixel_canvas.h"
#include "board/look.h"
#include "export_fixture.h"
#include "image/codec.h"
#include "support/unwritable_folder.h"
#include "support/wait.h"

namespace plume {
namespace {

using namespace std::chrono;
using export_test::count_other_than;
using export_test::image_item;
using export_test::make_item;
using export_test::note_item;
using export_test::pixel_rgb;
using export_test::TempFolder;

system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    // sys_days counts days in UTC, so the result does not depend on the machine's time zone.
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

class ExportJobRun : public ::testing::Test {
protected:
    std::filesystem::path images() const { return folder_.path() / "images"; }
    std::filesystem::path exports() const { return folder_.path() / "exports"; }

    void SetUp() override { std::filesystem::create_directories(images()); }

    // A w x h image whose pixel (x, y) is (40 x + 1, 60 y + 2, 7, alpha).
    void write_image(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
        RgbaImage image(w, h);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = image.at(x, y);
                // The casts wrap modulo 256, so the values keep increasing only for x up to 6 and
                // y up to 4; the tests use smaller images.
                p[0] = std::uint8_t(40 * x + 1);
                p[1] = std::uint8_t(60 * y + 2);
                p[2] = 7;
                p[3] = alpha;
            }
        }
        ASSERT_TRUE(write_png(images() / name, image));
    }

    // The watermark defaults to an empty one; tests set cancel, after_write or export_dir on the
    // returned job themselves.
    ExportJob job(std::vector<Item> items, Watermark watermark = {}) {
        return ExportJob{images(), exports(), std::move(items), std::move(watermark)};
    }

    // Renders in memory without writing a file or a watermark; on failure it records a non-fatal
    // error and returns an empty image so the test goes on.
    RgbaImage rendered(const std::vector<Item>& items) {
        auto canvas = render_export(items, images(), Watermark{});
        EXPECT_TRUE(canvas) << (canvas ? "" : canvas.error());
        return canvas ? *canvas : RgbaImage{};
    }

    TempFolder folder_;
};

TEST_F(ExportJobRun, OneNoteGivesA164By114Picture) {
    // The note is 100 by 50 at x = -300: the picture is 100 + 2 × 32 by 50 + 2 × 32, so the board
    // position does not shift it, and the name comes from the 08:07:06 UTC time.
    const ExportResult result = export_png(job({note_item("", 1, -300, 45.5f, 100, 50)}), utc(2024, 3, 9, 8, 7, 6));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, exports() / "plumedeck-2024-03-09-080706.png");
    auto png = decode_image_file(*result);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->width, 164u);
    EXPECT_EQ(png->height, 114u);
    const Rgb body = note_colors[1].body;
    EXPECT_EQ(pixel_rgb(*png, 32, 32), body);
    // The body runs from pixel 32 to 131 across and 32 to 81 down; the pixels just outside are
    // background.
    EXPECT_EQ(pixel_rgb(*png, 131, 81), body);
    EXPECT_EQ(pixel_rgb(*png, 31, 32), kExportBackground);
    EXPECT_EQ(pixel_rgb(*png, 132, 82), kExportBackground);
    // Every fourth byte is an alpha value, and all are fully opaque.
    for (std::size_t i = 3; i < png->pixels.size(); i += 4) ASSERT_EQ(png->pixels[i], 255);
}

TEST_F(ExportJobRun, WideBoardWithAWatermark) {
    Watermark watermark{"plume", WatermarkPosition::BottomRight, 1.0f};
    const std::vector<Item> items = {make_item(kind::Frame{"left"}, 0, 0, 500, 1000),
                                     note_item("right", 0, 19500, 0, 500, 1000)};
    auto canvas = render_export(items, images(), watermark);
    ASSERT_TRUE(canvas) << canvas.error();
    // The items span 20000 units across, so with the margins the picture would be 20064 by 1064;
    // it is limited to 8192 wide, and 1064 × 8192 / 20064 gives the 434 rows.
    EXPECT_EQ(canvas->width, 8192u);
    EXPECT_EQ(canvas->height, 434u);
    // The watermark (size 19.53, margin 15.6) changes only the bottom-right corner.
    auto plain = render_export(items, images(), Watermark{});
    ASSERT_TRUE(plain);
    int changed_near_corner = 0, changed_elsewhere = 0;
    for (std::uint32_t y = 0; y < 434; ++y) {
        for (std::uint32_t x = 0; x < 8192; ++x) {
            // The watermarked and plain renders are compared pixel by pixel; only the last 120
            // columns of the last 50 rows may differ.
            if (pixel_rgb(*canvas, x, y) == pixel_rgb(*plain, x, y)) continue;
            (x > 8192 - 120 && y > 434 - 50 ? changed_near_corner : changed_elsewhere)++;
        }
    }
    EXPECT_GT(changed_near_corner, 0);
    EXPECT_EQ(changed_elsewhere, 0);
}

TEST_F(ExportJobRun, ImagesAreCroppedTurnedMirroredAndPlaced) {
    write_image("a.png", 4, 2);
    // Crop (0.25, 0, 1, 1) keeps columns 1..3; a quarter turn clockwise and the
    // mirror make the 2 x 3 result's pixel (x, y) the source pixel (1 + y, x).
    Item item = image_item("a.png", 0, 0, 2, 3);
    // A left crop of 0.25 on a 4-pixel width drops column 0.
    item.crop = {0.25f, 0.0f, 1.0f, 1.0f};
    item.rotation = 5;  // used modulo 4
    item.flip_x = true;
    const RgbaImage canvas = rendered({item});
    ASSERT_EQ(canvas.width, 66u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            // Expected red comes from source column 1 + y and green from source row x.
            EXPECT_EQ(pixel_rgb(canvas, 32 + x, 32 + y), (Rgb{std::uint8_t(40 * (1 + y) + 1), std::uint8_t(60 * x + 2), 7}))
                << x << "," << y;
        }
    }
    // Column 34 is the first one past the 2-pixel-wide item.
    EXPECT_EQ(pixel_rgb(canvas, 34, 32), kExportBackground);
}

TEST_F(ExportJobRun, ImagesAreResizedToTheirItem) {
    write_image("a.png", 4, 2);
    // The 4 by 2 source is enlarged to fill canvas pixels 32 to 71 across and 32 to 51 down.
    const RgbaImage canvas = rendered({image_item("a.png", 0, 0, 40, 20)});
    // A smooth enlargement: the left edge keeps the first column's red, the right
    // edge the last one's, and the green grows downwards.
    EXPECT_NEAR(pixel_rgb(canvas, 32, 32).r, 1, 2);
    // The last source column has red 40 × 3 + 1 = 121.
    EXPECT_NEAR(pixel_rgb(canvas, 71, 32).r, 121, 4);  // Catmull-Rom may overshoot a little
    // Green grows with the source row, so a lower pixel in the item is greener.
    EXPECT_LT(pixel_rgb(canvas, 50, 33).g, pixel_rgb(canvas, 50, 50).g);
    EXPECT_EQ(pixel_rgb(canvas, 72, 40), kExportBackground);
}

TEST_F(ExportJobRun, TranslucentPixelsBlendOverTheBackground) {
    write_image("t.png", 1, 1, 128);
    const RgbaImage canvas = rendered({image_item("t.png", 0, 0, 1, 1)});
    // (1, 2, 7) at alpha 128 over (30, 31, 34): c = sc sa + dc (1 - sa), truncated.
    const float sa = 128 / 255.0f;
    const auto mix = [&](int s, int d) { return 255 * (s / 255.0f * sa + d / 255.0f * (1 - sa)); };
    const Rgb got = pixel_rgb(canvas, 32, 32);
    // For red: 255 × (1/255 × 0.502 + 30/255 × 0.498) ≈ 15.4; the tolerance of 1 covers
    // truncation.
    EXPECT_NEAR(got.r, mix(1, 30), 1);
    EXPECT_NEAR(got.g, mix(2, 31), 1);
    EXPECT_NEAR(got.b, mix(7, 34), 1);
    EXPECT_NE(got, kExportBackground);
}

TEST_F(ExportJobRun, StudyViewsAndGrayscaleAreExportedAsShown) {
    write_image("g.png", 4, 4);
    Item values = image_item("g.png", 0, 0, 4, 4);
    values.analysis = Analysis::Values3;
    values.guide = Guide::Thirds;  // never drawn
    Item gray = image_item("g.png", 10, 0, 4, 4);
    gray.grayscale = true;
    const RgbaImage canvas = rendered({values, gray});
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const Rgb v = pixel_rgb(canvas, 32 + x, 32 + y);
            // Values3 turns every pixel into one of three grays, 24, 123 or 241.
            EXPECT_TRUE(v.r == 24 || v.r == 123 || v.r == 241) << int(v.r);
            EXPECT_TRUE(v.r == v.g && v.g == v.b);
            const Rgb g = pixel_rgb(canvas, 42 + x, 32 + y);
            EXPECT_TRUE(g.r == g.g && g.g == g.b);
            // Grayscale uses integer luma weights, truncated; pixel (0, 0) gives (2126 + 7152 × 2
            // + 722 × 7) / 10000 = 2.
            EXPECT_EQ(g.r, (2126 * (40 * x + 1) + 7152 * (60 * y + 2) + 722 * 7) / 10000);
        }
    }
}

TEST_F(ExportJobRun, FramesLieBelowEveryOtherItem) {
    write_image("a.png", 2, 2);
    // The frame comes after the image in board order and covers it.
    const std::vector<Item> items = {image_item("a.png", 10, 10, 2, 2),
                                     make_item(kind::Frame{""}, 0, 0, 40, 40)};
    const RgbaImage canvas = rendered(items);
    // The frame at (0, 0) sets the picture's origin, so the image at (10, 10) starts at pixel 42;
    // its pixel (1, 1) is (41, 62, 7).
    EXPECT_EQ(pixel_rgb(canvas, 42, 42), (Rgb{1, 2, 7}));
    EXPECT_EQ(pixel_rgb(canvas, 43, 43), (Rgb{41, 62, 7}));
    EXPECT_NE(pixel_rgb(canvas, 50, 50), kExportBackground);  // the lightened frame body
}

// The cases run in order in one folder, and each later case relies on the files made at the start.
TEST_F(ExportJobRun, FailuresAndTheirTexts) {
    std::filesystem::create_directories(folder_.path() / "blocked");
    {
        std::ofstream(folder_.path() / "a-file") << "x";
        std::ofstream(images() / "bad.png") << "not an image at all";
    }
    write_image("ok.png", 2, 2);

    const auto run = [&](std::vector<Item> items, std::filesystem::path dir) {
        ExportJob j = job(std::move(items));
        j.export_dir = std::move(dir);
        return export_png(j, utc(2024, 1, 1, 0, 0, 0));
    };
    const std::vector<Item> one_note = {note_item("n", 0, 0, 0, 10, 10)};

    ExportResult r = run({}, exports());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "nothing to export");

    // ok.png loads, so the error names the missing file with the system's message.
    r = run({image_item("ok.png", 0, 0, 5, 5), image_item("missing.png", 0, 0, 5, 5)}, exports());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing.png: No such file or directory");

    // Names that lead out of the images folder are not opened, though a picture is there.
    write_image("../outside.png", 2, 2);
    std::filesystem::create_directories(images() / "sub");
    write_image("sub/inner.png", 2, 2);
    // A parent step, an absolute path and a name with a folder are all refused, even the one
    // inside the images folder: only bare file names are opened.
    const std::vector<std::string> outside = {"../outside.png", (images() / "sub/inner.png").string(), "sub/inner.png"};
    for (const std::string& name : outside) {
        r = run({image_item(name, 0, 0, 5, 5)}, exports());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "not an image file name: " + name);
    }

    r = run({image_item("bad.png", 0, 0, 5, 5)}, exports());
    ASSERT_FALSE(r);
    // The error starts with the file name and carries the decoder's message after it.
    EXPECT_EQ(r.error().rfind("bad.png: ", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), 9u);
    // The image is loaded before the export folder is made, so a failed load leaves no folder.
    EXPECT_FALSE(std::filesystem::exists(exports()));  // nothing made before the picture is done

    // The export folder cannot be made under a file.
    r = run(one_note, folder_.path() / "a-file" / "exports");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::make_error_code(std::errc::not_a_directory).message());

    // The file cannot be written: a folder holds its name.
    std::filesystem::create_directories(folder_.path() / "blocked" / "plumedeck-2024-01-01-000000.png");
    // Only a non-empty error is required, since the text comes from the system.
    r = run(one_note, folder_.path() / "blocked");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());

    EXPECT_EQ(export_status_text(r), "Export failed: " + r.error());
}

TEST_F(ExportJobRun, MissingParentsAreCreatedAndSameSecondReplaces) {
    const auto when = utc(2031, 12, 31, 23, 59, 59);
    ExportJob first = job({note_item("", 0, 0, 0, 10, 10)});
    first.export_dir = folder_.path() / "deep" / "er" / "exports";
    const ExportResult a = export_png(first, when);
    ASSERT_TRUE(a) << a.error();

    ExportJob second = job({note_item("", 3, 0, 0, 10, 10)});
    second.export_dir = first.export_dir;
    const ExportResult b = export_png(second, when + milliseconds(900));
    ASSERT_TRUE(b) << b.error();
    // 900 ms later is still 23:59:59, so both exports get the same name and the second replaces
    // the first, as its colour-3 pixel shows.
    EXPECT_EQ(*a, *b);
    auto png = decode_image_file(*b);
    ASSERT_TRUE(png);
    EXPECT_EQ(pixel_rgb(*png, 32, 32), note_colors[3].body);
    EXPECT_EQ(export_status_text(b), "Exported " + b->string());
}

// The names in a folder, sorted; none for a folder that is not there.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With an error code, a missing folder leaves the iterator at its end instead of throwing, so
    // the listing is empty.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // The names are joined with commas in brackets, e.g. {"a", "b"} gives "[a, b]".
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return "[" + text + "]";
}

// While an export writes, its folder holds its temporary file alone, with every byte
// written so far, and nothing under the export's name: a crash at any of these
// moments leaves no picture cut short. Records the first moment that breaks this.
ExportWriteHook watch_the_folder(const std::filesystem::path& folder, std::string& broken, int& pieces) {
    // broken and pieces are held by reference and must outlive the hook; the hook always returns
    // success, so it never stops an export itself, and it keeps only the first failure.
    return [&broken, &pieces, folder](std::uint64_t written) -> Status {
        ++pieces;
        const std::vector<std::string> names = listing(folder);
        std::error_code ec;
        // Exactly one entry, with a temporary name and a size equal to the bytes reported so far.
        const bool alone = names.size() == 1 && is_export_temporary_name(names[0]) &&
                           std::filesystem::file_size(folder / names[0], ec) == written;
        if (!alone && broken.empty()) broken = "after " + std::to_string(written) + " bytes: " + joined(names);
        return {};
    };
}

// The twelve bytes every complete PNG ends with: an empty IEND chunk.
bool ends_with_iend(const std::filesystem::path& path) {
    const std::string bytes = testing::read_text(path);
    // The length is given because the literal starts with NUL bytes, which would end a plain C
    // string; the four zeros are the chunk length, then the type, then its CRC.
    static const std::string kIend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() > kIend.size() && bytes.compare(bytes.size() - kIend.size(), kIend.size(), kIend) == 0;
}

// What an export leaves in its folder: the finished picture alone, or nothing of its own.
TEST_F(ExportJobRun, AnExportIsWrittenWholeOrNotAtAll) {
    const auto when = utc(2024, 5, 6, 7, 8, 9);
    const std::string name = "plumedeck-2024-05-06-070809.png";
    enum class Way { Plain, Unwritable, ParentIsAFile, FolderInTheWay, CancelledFirst, CancelledWhileWriting, CutOff };
    struct Case {
        const char* what;
        Way way;
        std::string error;  // empty: the export succeeds
    };
    const Case cases[] = {
        {"a plain export", Way::Plain, ""},
        {"an export folder that cannot be written", Way::Unwritable, "(the system's refusal)"},
        {"an export folder under a file", Way::ParentIsAFile,
         std::make_error_code(std::errc::not_a_directory).message()},
        {"a folder under the export's name", Way::FolderInTheWay,
         std::make_error_code(std::errc::is_a_directory).message()},
        {"cancelled before it starts", Way::CancelledFirst, "Export cancelled"},
        {"cancelled while it writes", Way::CancelledWhileWriting, "Export cancelled"},
        {"a write cut off half-way (a full disk)", Way::CutOff, "No space left on device"},
    };
    // Each case uses its own folder, so what one case leaves cannot affect the next.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::filesystem::path dir = folder_.path() / ("case-" + std::to_string(i));
        // A 300-wide note gives a picture 300 + 64 = 364 wide.
        ExportJob j = job({note_item("a note of a few words", 2, 0, 0, 300, 200)});
        // For ParentIsAFile the case folder itself becomes a file and the export folder is asked
        // for beneath it.
        j.export_dir = c.way == Way::ParentIsAFile ? dir / "exports" : dir;
        std::string broken;
        int pieces = 0;
        const ExportWriteHook watch = watch_the_folder(dir, broken, pieces);
        std::optional<testing::UnwritableFolder> unwritable;
        std::string error = c.error;
        switch (c.way) {
            case Way::Plain: break;
            case Way::Unwritable:
                std::filesystem::create_directories(dir);
                unwritable.emplace(dir);
                // When the folder cannot be made unwritable there is no refusal to compare with,
                // so the case is skipped.
                if (!unwritable->ok()) continue;  // nothing here refuses a write
                error = unwritable->reason();
                break;
            case Way::ParentIsAFile: testing::write_text(dir, "a file"); break;
            case Way::FolderInTheWay: std::filesystem::create_directories(dir / name / "inside"); break;
            case Way::CancelledFirst: j.cancel.cancel(); break;
            case Way::CancelledWhileWriting:
                // The token is copied into the hook; the cancel still reaches the export, so
                // copies share their state.
                j.after_write = [&, cancel = j.cancel](std::uint64_t written) {
                    if (pieces == 2) cancel.cancel();  // the next piece finds it
                    return watch(written);
                };
                break;
            case Way::CutOff:
                j.after_write = [&](std::uint64_t written) -> Status {
                    // The folder is checked first, even on the piece that fails; the third piece
                    // then reports a full disk.
                    if (Status watched = watch(written); !watched) return watched;
                    if (pieces == 3) return Error{std::make_error_code(std::errc::no_space_on_device).message()};
                    return {};
                };
                break;
        }
        // FolderInTheWay gets no hook, because the blocking folder would always fail the folder
        // check.
        if (!j.after_write && c.way != Way::FolderInTheWay) j.after_write = watch;

        const ExportResult result = export_png(j, when);
        // unwritable is released before the folder is listed.
        unwritable.reset();
        const std::vector<std::string> left = listing(dir);
        if (error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, dir / name);
            // Only the final name remains: the temporary file has been renamed to it.
            EXPECT_EQ(left, std::vector<std::string>{name});
            EXPECT_TRUE(ends_with_iend(dir / name));
            auto png = decode_image_file(dir / name);
            ASSERT_TRUE(png) << png.error();
            EXPECT_EQ(png->width, 364u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), error);
            if (c.way == Way::FolderInTheWay) {
                EXPECT_EQ(left, std::vector<std::string>{name});  // the folder alone, as it was
                EXPECT_TRUE(std::filesystem::is_directory(dir / name / "inside"));
            } else if (c.way == Way::ParentIsAFile) {
                EXPECT_EQ(testing::read_text(dir), "a file");
            } else {
                EXPECT_EQ(left, std::vector<std::string>{}) << joined(left);
            }
        }
        // No case, even a failing one, may show a half-written picture or a stray file at any
        // piece.
        EXPECT_EQ(broken, "");
        // Only these cases get far enough to write; the others fail before any piece, so pieces
        // may stay zero.
        const bool writes = c.way == Way::Plain || c.way == Way::CancelledWhileWriting || c.way == Way::CutOff;
        if (writes) {
            EXPECT_GE(pieces, 2);  // the write was looked at in the middle
        }
    }
}

// The program cancels from another thread (when it is told to quit): a cancel that
// comes while the file is written ends the export, whose reply says so.
TEST_F(ExportJobRun, ACancelFromAnotherThreadEndsTheExport) {
    ExportJob j = job({note_item("a note", 1, 0, 0, 400, 300)});
    // The copy is taken before j is moved into the thread, and cancelling it reaches the moved
    // job.
    const CancelToken cancel = j.cancel;
    std::atomic<bool> writing{false};
    j.after_write = [&](std::uint64_t) -> Status {
        writing.store(true);
        // Holds the writer until the cancel has come, so that it comes mid-write.
        const testing::Waited waited = testing::wait_for("the cancel", [&] { return cancel.cancelled(); });
        // If the cancel never comes, the hook returns an error so the writer thread ends instead
        // of hanging.
        if (!waited) return Error{waited.message()};
        return {};
    };
    std::optional<ExportResult> reply;
    std::thread exporter([&, j = std::move(j)] { reply = export_png(j, std::chrono::system_clock::now()); });
    const testing::Waited started = testing::wait_for("the export to write", [&] { return writing.load(); });
    cancel.cancel();
    exporter.join();
    // The check comes after join, because a fatal assertion leaving a joinable std::thread would
    // end the program.
    ASSERT_TRUE(started) << started.message();

    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error(), "Export cancelled");
    EXPECT_EQ(listing(exports()), std::vector<std::string>{}) << joined(listing(exports()));
}

TEST(ExportTemporaryName, HiddenBesideTheExportAndNeverAnExportsName) {
    struct Case {
        std::string name;
        bool temporary;
    };
    // A temporary name is a dot, an export name, two digit-only fields and .tmp; each case breaks
    // one of these.
    const std::string name = export_file_name(utc(2024, 5, 6, 7, 8, 9));
    const Case cases[] = {
        {"." + name + ".4242.0.tmp", true},
        {"." + name + ".1.17.tmp", true},
        {name, false},
        {name + ".4242.0.tmp", false},  // not hidden
        {"." + name + ".4242.tmp", false},
        {"." + name + ".4242.x.tmp", false},
        {"." + name + ".4242.0", false},
        {".holiday.png.4242.0.tmp", false},
        {".0123456789abcdef.4242.0.tmp", false},  // the image store's
        {"board.json.4242.0.tmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_export_temporary_name(c.name), c.temporary) << c.name;
}

TEST(ExportFileName, UtcStampZeroPadded) {
    struct Case { system_clock::time_point when; const char* name; };
    const Case cases[] = {
        {system_clock::time_point{}, "plumedeck-1970-01-01-000000.png"},
        {system_clock::time_point{} - hours(48), "plumedeck-1970-01-01-000000.png"},  // before 1970
        {utc(2024, 2, 29, 23, 59, 59) + milliseconds(999), "plumedeck-2024-02-29-235959.png"},
        {utc(2001, 9, 8, 1, 2, 3), "plumedeck-2001-09-08-010203.png"},
        {utc(2100, 1, 1, 12, 0, 0), "plumedeck-2100-01-01-120000.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_file_name(c.when), c.name);
}

}  // namespace
}  // namespace plume
