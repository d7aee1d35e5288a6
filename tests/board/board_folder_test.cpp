/*
 * Checks how a board folder stores its data. Imported image bytes are written once under a name
 * built from their 64-bit FNV-1a hash plus an extension taken from a byte signature or the source
 * file's name. board.json is saved through a temporary file and loaded with missing, unreadable
 * and unparsable files told apart. Pruning removes only unused files the store wrote itself, plus
 * orphaned temporaries that no write holds. A per-folder lock admits one holder across objects and
 * processes; helpers fork a child to hold locks and run reads in a time-limited child.
 */
#include "board/board_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "board/board_json.h"
#include "support/bounded_call.h"
#include "support/temp_folder.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_text;
using testing::write_text;

// The span borrows the string's bytes, so it must not outlive the storage behind s.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The names are sorted because the directory gives them in no set order, and tests compare them
// with fixed vectors.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only id and file vary between tests; the size is fixed at 10 by 10.
Item image_item(std::uint64_t id, std::string file) {
    Item item;
    item.id = id;
    item.file = std::move(file);
    item.size = {10, 10};
    return item;
}

// The empty input checks the hash's starting value with no byte mixed in; the other two check one
// round and several.
TEST(BoardFolder, Fnv1aKnownValues) {
    EXPECT_EQ(fnv1a_64(bytes_of("")), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64(bytes_of("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64(bytes_of("foobar")), 0x85944171f73967e8ull);
}

struct ExtensionCase {
    std::string bytes;
    std::optional<std::string> source;
    std::optional<std::string> expected;
};

TEST(BoardFolder, ImageExtensionForSignaturesAndNames) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NUL bytes, which a plain literal converted to std::string would
    // cut off at the first NUL. Signatures are matched before names, and bytes one short of a
    // signature, or with a wrong byte inside one, get no extension from the bytes.
    const ExtensionCase cases[] = {
        {"\x89PNG\r\n\x1a\n rest"s, std::nullopt, "png"},
        {"\xff\xd8\xff\xe0"s, std::nullopt, "jpg"},
        {"GIF89a..."s, std::nullopt, "gif"},
        {"GIF87a"s, std::nullopt, "gif"},
        {"RIFF\x12\x34\x56\x78WEBPVP8 "s, std::nullopt, "webp"},
        {"RIFF\0\0\0\0WEBX"s, std::nullopt, std::nullopt},
        {"MM\0\x2a"s, std::nullopt, "tiff"},
        {"II*\0"s, std::nullopt, "tiff"},
        {"DDS |"s, std::nullopt, "dds"},
        {"BM\x36\0"s, std::nullopt, "bmp"},
        {"\0\0\x01\0\x01\0"s, std::nullopt, "ico"},
        {"#?RADIANCE\n"s, std::nullopt, "hdr"},
        {"\0\0\x12\x34" "ftypavif"s, std::nullopt, "avif"},
        {"\x01\0\0\x1c" "ftypavif"s, std::nullopt, std::nullopt},  // first two bytes must be zero
        {"\x76\x2f\x31\x01"s, std::nullopt, "exr"},
        {"qoif"s, std::nullopt, "qoi"},
        {"P1"s, std::nullopt, "pbm"},
        {"P4\n"s, std::nullopt, "pbm"},
        {"P7"s, std::nullopt, "pbm"},
        {"farbfeld"s, std::nullopt, "ff"},
        {"\x89PNG\r\n\x1a"s, std::nullopt, std::nullopt},  // one byte short of the signature
        {"B"s, std::nullopt, std::nullopt},
        {""s, std::nullopt, std::nullopt},
        // No signature: the source file's extension, lower-cased with full case mapping.
        {"junk"s, "/tmp/Shot.JPEG"s, "jpeg"},
        {"junk"s, "archive.tar.GZ"s, "gz"},
        {"junk"s, "/x/.hidden"s, std::nullopt},
        {"junk"s, "/x/noext"s, std::nullopt},
        {"junk"s, "/x/name."s, ""s},
        {"junk"s, "/x/.."s, std::nullopt},
        {"junk"s, "pic.\xc4\xb0"s, "i\xcc\x87"s},  // U+0130 lower-cases to i + combining dot
        {"junk"s, "pic.\xff"s, "\xef\xbf\xbd"s},   // an invalid byte becomes U+FFFD
        // A signature wins over the name.
        {"GIF89a"s, "photo.png"s, "gif"},
    };
    for (const ExtensionCase& c : cases) {
        std::optional<fs::path> source;
        // Only cases with a source name build a path; the rest test the signature alone.
        if (c.source) source = fs::path(*c.source);
        // By the name cases, only the text after the last dot counts: a leading-dot name and ".."
        // have no extension, while a trailing dot gives an empty one rather than none.
        EXPECT_EQ(image_extension_for(bytes_of(c.bytes), source), c.expected)
            << "bytes " << ::testing::PrintToString(c.bytes) << " source " << c.source.value_or("-");
    }
}

TEST(BoardFolder, StoringTheSameBytesTwiceKeepsOneFile) {
    TempFolder board;
    ASSERT_TRUE(ensure_images_folder(board.path()));
    const std::string data = "\x89PNG\r\n\x1a\nsome image bytes";
    Result<std::string> first = store_imported_file(board.path(), bytes_of(data), "png");
    // Storing the same bytes again finds the name taken and returns it without an error.
    Result<std::string> second = store_imported_file(board.path(), bytes_of(data), "png");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, *second);
    char expected[32];
    // The expected name is the hash as 16 lower-case hex digits, zero-padded by %016llx, then a
    // dot and the extension that was passed in.
    std::snprintf(expected, sizeof expected, "%016llx.png",
                  static_cast<unsigned long long>(fnv1a_64(bytes_of(data))));
    EXPECT_EQ(*first, expected);
    // A single entry shows that neither store left a temporary file behind.
    EXPECT_EQ(listing(board / "images"), std::vector<std::string>{expected});
    EXPECT_EQ(read_text(image_path(board.path(), *first).value()), data);
}

TEST(BoardFolder, HashNamesAreZeroPaddedSixteenDigits) {
    TempFolder board;
    ASSERT_TRUE(ensure_images_folder(board.path()));
    // Try contents until one hashes below 2^60, so its name starts with a zero.
    for (int i = 0;; ++i) {
        std::string data = "seed" + std::to_string(i);
        // A hash with its top four bits zero is below 2^60, so its hex form starts with 0. Without
        // the padding the name would be shorter than the 20 characters of 16 digits plus ".jpg".
        if (fnv1a_64(bytes_of(data)) >> 60) continue;
        Result<std::string> name = store_imported_file(board.path(), bytes_of(data), "jpg");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->size(), 16u + 4u);
        EXPECT_EQ((*name)[0], '0');
        break;
    }
}

TEST(BoardFolder, StoreKeepsAnythingAlreadyUnderTheName) {
    TempFolder board;
    ASSERT_TRUE(ensure_images_folder(board.path()));
    const std::string data = "bytes";
    Result<std::string> name = store_imported_file(board.path(), bytes_of(data), "bin");
    ASSERT_TRUE(name);
    write_text(image_path(board.path(), *name).value(), "changed by hand");
    // The second store works without rewriting the hand-edited file, so store does not compare or
    // replace what already lies under a taken name.
    ASSERT_TRUE(store_imported_file(board.path(), bytes_of(data), "bin"));
    EXPECT_EQ(read_text(image_path(board.path(), *name).value()), "changed by hand");
}

TEST(BoardFolder, FailedStoreLeavesNoFileBehind) {
    TempFolder board;  // no images folder: the write must fail
    // The listing of the board shows that the failed write left no temporary file beside images
    // either.
    EXPECT_FALSE(store_imported_file(board.path(), bytes_of("data"), "png"));
    EXPECT_TRUE(listing(board.path()).empty());

    // A write that fails part-way (the file size limit stops it after 16 bytes) must
    // leave nothing under the content name, or a later store of the same bytes would
    // keep the truncated file.
    ASSERT_TRUE(ensure_images_folder(board.path()));
    const std::string data(4096, 'x');
    // SIGXFSZ would end the test process once the write passes the limit; ignoring it turns that
    // into a write error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 16;
    // The limit is put back right after the call, before any assertion that could return and leave
    // the rest of the run with a 16-byte file limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Result<std::string> failed = store_imported_file(board.path(), bytes_of(data), "png");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(listing(board / "images").empty());

    // With the limit restored the same bytes store whole, so the failed attempt left nothing that
    // would have been kept as an existing file.
    Result<std::string> stored = store_imported_file(board.path(), bytes_of(data), "png");
    ASSERT_TRUE(stored);
    EXPECT_EQ(read_text(image_path(board.path(), *stored).value()), data);
}

TEST(BoardFolder, EnsureImagesFolderCreatesParents) {
    TempFolder root;
    const fs::path folder = root / "a" / "b" / "board";
    Result<fs::path> made = ensure_images_folder(folder);
    ASSERT_TRUE(made);
    // The returned path is the board folder that was given, not its images folder.
    EXPECT_EQ(*made, folder);
    EXPECT_TRUE(fs::is_directory(folder / "images"));
    EXPECT_TRUE(ensure_images_folder(folder));  // existing folder is no error

    write_text(root / "file", "x");
    // A regular file in the middle of the path stops the folders from being made, so the result is
    // an error with a message.
    Result<fs::path> blocked = ensure_images_folder(root / "file" / "board");
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());
}

TEST(BoardFolder, LoadTellsMissingFromUnreadableAndUnparsable) {
    TempFolder missing, unreadable, unparsable;
    // With no board.json the outcome is Missing, the board is empty, and saving over it is
    // allowed.
    LoadedBoard a = load_board(missing.path());
    EXPECT_EQ(a.outcome, LoadOutcome::Missing);
    EXPECT_TRUE(a.may_save());
    EXPECT_EQ(a.board, Board{});

    // A folder at board.json makes the read fail, which counts as Unreadable. Of the three
    // outcomes here only Missing allows a save.
    fs::create_directories(unreadable / "board.json" / "x");  // a folder in the way
    LoadedBoard b = load_board(unreadable.path());
    EXPECT_EQ(b.outcome, LoadOutcome::Unreadable);
    EXPECT_FALSE(b.may_save());
    EXPECT_EQ(b.board, Board{});

    write_text(unparsable / "board.json", "{\"items\": [");
    ::testing::internal::CaptureStderr();
    LoadedBoard c = load_board(unparsable.path());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.outcome, LoadOutcome::Unparsable);
    EXPECT_FALSE(c.may_save());
    EXPECT_EQ(c.board, Board{});
    EXPECT_EQ(err, "plumedeck: could not parse " + (unparsable / "board.json").string() + ": " +
                       c.error + "\n");
    // The parse error gives a line and column.
    EXPECT_NE(c.error.find(" at line 1 column "), std::string::npos) << c.error;

    // The bytes as read come along, to tell later whether the file changed.
    EXPECT_FALSE(a.text);
    EXPECT_FALSE(b.text);
    EXPECT_EQ(c.text, "{\"items\": [");
    // Saving an empty board and loading it again gives back exactly the bytes on disk as text.
    ASSERT_TRUE(save_board_json(missing.path(), Board{}));
    EXPECT_EQ(load_board(missing.path()).text, read_text(missing / "board.json"));
}

// One image item, one note, a next_id past both ids and a zoom of 0.5, so a round trip covers
// several kinds of field.
Board sample_board() {
    Board board;
    board.items.push_back(image_item(0, "00000000000000aa.png"));
    Item note;
    note.id = 1;
    note.kind = kind::Note{"hello", 2};
    board.items.push_back(note);
    board.next_id = 2;
    board.view.zoom = 0.5f;
    return board;
}

TEST(BoardFolder, SaveThenLoadGivesTheBoardBack) {
    TempFolder folder;
    const Board board = sample_board();
    ASSERT_TRUE(save_board_json(folder.path(), board));
    // A successful save leaves no board.json.tmp.
    EXPECT_FALSE(fs::exists(folder / "board.json.tmp"));
    LoadedBoard loaded = load_board(folder.path());
    EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(loaded.board, board);
    // The file holds exactly what serialize_board gives, with nothing added around it.
    EXPECT_EQ(read_text(folder / "board.json"), *serialize_board(board));
}

TEST(BoardFolder, FailedSaveLeavesBoardJsonWhole) {
    TempFolder folder;
    ASSERT_TRUE(save_board_json(folder.path(), sample_board()));
    const std::string before = read_text(folder / "board.json");

    // The temporary file cannot be written: a folder is in its way.
    fs::create_directories(folder / "board.json.tmp" / "x");
    Board changed = sample_board();
    changed.next_id = 99;
    // This save fails before any rename, so board.json keeps the bytes of the first save.
    Status s = save_board_json(folder.path(), changed);
    EXPECT_FALSE(s);
    EXPECT_EQ(read_text(folder / "board.json"), before);
    fs::remove_all(folder / "board.json.tmp");

    // The writer refuses a folder path that is not UTF-8; nothing is written.
    Board bad = sample_board();
    // A path whose bytes are not UTF-8 cannot go into board.json, and the save refuses it before
    // any temporary file is made.
    bad.export_dir = fs::path("/tmp/\xff\xfe");
    Status invalid = save_board_json(folder.path(), bad);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_text(folder / "board.json"), before);
    EXPECT_FALSE(fs::exists(folder / "board.json.tmp"));
}

TEST(BoardFolder, FailedRenameKeepsTemporaryBesideOldFile) {
    TempFolder folder;
    // board.json is a non-empty folder: the rename over it fails.
    fs::create_directories(folder / "board.json" / "keep");
    Status s = save_board_json(folder.path(), sample_board());
    EXPECT_FALSE(s);
    EXPECT_TRUE(fs::is_directory(folder / "board.json" / "keep"));
    // After the failed rename the temporary file holds the whole serialized board.
    EXPECT_EQ(read_text(folder / "board.json.tmp"), *serialize_board(sample_board()));

    // Once the way is clear the next save overwrites the temporary file and succeeds.
    fs::remove_all(folder / "board.json");
    Board next = sample_board();
    next.next_id = 7;
    // The leftover temporary is overwritten, not appended to, as the reload giving back next_id 7
    // shows.
    ASSERT_TRUE(save_board_json(folder.path(), next));
    EXPECT_FALSE(fs::exists(folder / "board.json.tmp"));
    EXPECT_EQ(load_board(folder.path()).board, next);
}

// What pruning does with each kind of entry of images/, against one board.
TEST(BoardFolder, PruneDeletesOnlyUnlistedFilesOfTheStoresOwnForm) {
    TempFolder folder, elsewhere;
    const fs::path images = folder / "images";
    ASSERT_TRUE(ensure_images_folder(folder.path()));
    write_text(elsewhere / "00000000000000e1.png", "outside the board");

    enum class Entry { File, Link, Folder };
    struct Case {
        const char* name;          // the entry in images/
        Entry entry;
        std::optional<std::string> listed;  // the item file naming it, if any
        bool kept;
    };
    // Each file holds its own name as its bytes, not bytes that hash to that name, so none counts
    // as written by the store and each stays whether listed or not. The cut-off temporary, which
    // no write holds, is the one entry removed.
    const Case cases[] = {
        {"00000000000000a1.png", Entry::File, std::nullopt, true},  // the store's form, another content
        {"00000000000000a2.jpg", Entry::File, "00000000000000a2.jpg", true},
        {"00000000000000a3.png", Entry::File, "./00000000000000a3.png", true},
        {"00000000000000a4.gif", Entry::File, "sub/../00000000000000a4.gif", true},
        {"00000000000000a5.webp", Entry::File, std::nullopt, true},
        {"IMG_0001.JPG", Entry::File, std::nullopt, true},  // the user's photos
        {"holiday.png", Entry::File, std::nullopt, true},
        {"a.png", Entry::File, "./a.png", true},
        {"00000000000000A6.png", Entry::File, std::nullopt, true},   // upper-case digits
        {"00000000000000a7.PNG", Entry::File, std::nullopt, true},   // upper-case extension
        {"00000000000000a8.txt", Entry::File, std::nullopt, true},   // not a codec extension
        {"0000000000000a9.png", Entry::File, std::nullopt, true},    // fifteen digits
        {"00000000000000aa.png.bak", Entry::File, std::nullopt, true},
        {".00000000000000ab.1.0.tmp", Entry::File, std::nullopt, false},  // a store write cut off
        {"00000000000000ac.png", Entry::Link, std::nullopt, true},   // links are not the store's
        {"00000000000000ad.png", Entry::Folder, std::nullopt, true},
        {"00000000000000ae.png", Entry::File, "BOARD/00000000000000ae.png", true},
    };
    Board board;
    for (const Case& c : cases) {
        switch (c.entry) {
            case Entry::File: write_text(images / c.name, c.name); break;
            // The link points at a file outside the board, which is read back at the end to show
            // it was not touched.
            case Entry::Link: fs::create_symlink(elsewhere / "00000000000000e1.png", images / c.name); break;
            case Entry::Folder: fs::create_directories(images / c.name / "inside"); break;
        }
        // Listed names take a next_id each, so every image item has a distinct id.
        if (c.listed) board.items.push_back(image_item(board.next_id++, *c.listed));
    }
    Item palette;  // other kinds name no file
    palette.kind = kind::Palette{{{1, 2, 3}}};
    board.items.push_back(palette);
    prune_unused_images(folder.path(), board);
    for (const Case& c : cases) {
        // symlink_status reports the link itself, so a link counts as present without following
        // it.
        EXPECT_EQ(fs::exists(fs::symlink_status(images / c.name)), c.kept) << c.name;
    }
    EXPECT_EQ(read_text(elsewhere / "00000000000000e1.png"), "outside the board");

    TempFolder no_images;
    prune_unused_images(no_images.path(), Board{});  // nothing to list: no error
}

TEST(BoardFolder, PruneDeletesOnlyUnusedFilesTheStoreWrote) {
    // The store names each file by the hash of its bytes and writes one link to it:
    // anything else under such a name was put there by someone else.
    TempFolder folder;
    const fs::path images = folder / "images";
    ASSERT_TRUE(ensure_images_folder(folder.path()));
    enum class Put { Stored, Copied, HardLinked };
    struct Case {
        std::string content;
        Put put;
        bool listed;
        bool kept;
    };
    const Case cases[] = {
        {"stored, unused", Put::Stored, false, false},
        {"stored, listed", Put::Stored, true, true},
        {"a photo copied in under a name of the store's form", Put::Copied, false, true},
        {"stored, with a second link beside the board", Put::HardLinked, false, true},
        {"", Put::Stored, false, false},  // even empty content hashes to its name
    };
    Board board;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each case first goes through the real store, so its name is the hash of its content
        // followed by .png.
        Result<std::string> name = store_imported_file(folder.path(), bytes_of(c.content), "png");
        ASSERT_TRUE(name);
        if (c.put == Put::Copied) {
            // The same name over bytes that do not hash to it.
            fs::remove(images / *name);
            write_text(images / *name, c.content + " (edited)");
        }
        // A second hard link raises the stored file's link count to two.
        if (c.put == Put::HardLinked) fs::create_hard_link(images / *name, folder / ("kept-" + std::to_string(i) + ".png"));
        if (c.listed) board.items.push_back(image_item(board.next_id++, *name));
        names.push_back(*name);
    }
    prune_unused_images(folder.path(), board);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fs::exists(images / names[i]), cases[i].kept) << cases[i].content;
    }
    // kept-3.png is the hard link made for case index 3, and it must still hold that case's bytes.
    EXPECT_EQ(read_text(folder / "kept-3.png"), cases[3].content);
}

TEST(BoardFolder, AnImagesLinkOutsideTheBoardIsNotTheStore) {
    struct Case {
        std::string name;
        bool inside;  // the link points into the board folder
        bool stored;
    };
    const Case cases[] = {
        {"a link to a folder elsewhere", false, false},
        {"a link to a folder of the board", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder, elsewhere;
        // The images link points either at a pictures folder inside the board or at a separate
        // temporary folder.
        const fs::path target = c.inside ? folder / "pictures" : elsewhere.path();
        fs::create_directories(target);
        fs::create_symlink(target, folder / "images");
        const Status store = check_image_store(folder.path());
        EXPECT_EQ(bool(store), c.stored);
        const Result<std::string> name = store_imported_file(folder.path(), bytes_of("pixels"), "png");
        EXPECT_EQ(bool(name), c.stored);
        if (!c.stored) {
            EXPECT_EQ(name.error(), "the images folder is a link to a folder outside the board, so nothing is stored there");
            // check_image_store and store_imported_file agree on refusing, with the same error
            // text.
            EXPECT_EQ(store.error(), name.error());
        }
        // The link's target holds the stored file only when the link stays inside the board;
        // otherwise nothing was written through it.
        EXPECT_EQ(listing(target).size(), c.stored ? 1u : 0u);
    }
    TempFolder plain;
    ASSERT_TRUE(ensure_images_folder(plain.path()));
    EXPECT_TRUE(check_image_store(plain.path()));
    // An images folder that does not exist yet passes the check, so its absence is not in itself a
    // refusal.
    EXPECT_TRUE(check_image_store(plain / "not made yet"));
}

TEST(BoardFolder, PruneLeavesALinkedImagesFolderAlone) {
    // images/ is a link to the user's picture folder: none of it is the board's.
    TempFolder folder, pictures;
    for (const char* name : {"00000000000000a1.png", "00000000000000a2.jpg", "photo.png", ".00000000000000a3.1.0.tmp"}) {
        write_text(pictures / name, name);
    }
    fs::create_symlink(pictures.path(), folder / "images");
    // An empty board lists nothing, so all four names, the temporary-looking one too, stay only
    // because the link leads out of the board.
    prune_unused_images(folder.path(), Board{});
    EXPECT_EQ(listing(pictures.path()), (std::vector<std::string>{".00000000000000a3.1.0.tmp", "00000000000000a1.png",
                                                                  "00000000000000a2.jpg", "photo.png"}));
}

// Runs `hold` in a child process, which takes a lock there and keeps what it took,
// then `meanwhile` here while the child still holds it; then lets the child end
// (which gives the lock back) and waits for it.
void while_another_process_holds(const std::function<bool()>& hold, const std::function<void()>& meanwhile) {
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    // After the fork the child runs hold and reports y or n over the ready pipe; the pipes keep
    // the two processes in step.
    const pid_t child = ::fork();
    if (child == 0) {
        const char state = hold() ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        // The child waits here until the parent writes to done, then leaves through _exit, which
        // skips the exit handlers and static destructors of its copy of the test process.
        char c;
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char state = 0;
    // This read waits until the child has tried for the lock, so meanwhile cannot run before hold.
    EXPECT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'y') << "the child took no lock";
    meanwhile();
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // All four pipe ends are closed here; the child's copies closed when it exited.
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Holds an exclusive lock on a file, as a running store write holds its temporary
// file: through an open of its own, which flock treats as it treats another process.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // LOCK_NB makes flock fail at once rather than wait if another open already holds the
        // lock; a read-only descriptor is enough for flock.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        // Closing this descriptor, the only one for its open, releases the flock.
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// The store's temporary files are .<16 hex digits>.<digits>.<digits>.tmp; pruning
// removes those no write holds, and nothing else.
TEST(BoardFolder, PruneRemovesTheStoresTemporaryFilesThatNoWriteHolds) {
    TempFolder folder, elsewhere;
    const fs::path images = folder / "images";
    ASSERT_TRUE(ensure_images_folder(folder.path()));
    write_text(elsewhere / "photo.png", "outside the board");

    enum class Entry { File, Link, Folder, EmptyFolder, HardLinked, Locked };
    struct Case {
        const char* name;
        Entry entry;
        bool kept;
    };
    // In this table a name is removed when it has a leading dot, exactly sixteen lower-case hex
    // digits, two non-empty decimal numbers and a final lower-case tmp, and is a plain file with
    // one link and no flock held on it.
    const Case cases[] = {
        {".0123456789abcdef.4242.0.tmp", Entry::File, false},  // cut off by a crash
        {".0123456789abcdef.140245123456789.17.tmp", Entry::File, false},
        {".ffffffffffffffff.1.2.tmp", Entry::File, false},
        {".0123456789abcdef.4242.1.tmp", Entry::Locked, true},  // a write is running
        {".0123456789abcde.4242.0.tmp", Entry::File, true},     // fifteen digits
        {".0123456789abcdef0.4242.0.tmp", Entry::File, true},   // seventeen
        {".0123456789ABCDEF.4242.0.tmp", Entry::File, true},    // upper case
        {".0123456789abcdeg.4242.0.tmp", Entry::File, true},
        {"0123456789abcdef.4242.0.tmp", Entry::File, true},     // not hidden
        {".0123456789abcdef.4242.tmp", Entry::File, true},      // a part missing
        {".0123456789abcdef..0.tmp", Entry::File, true},
        {".0123456789abcdef.4242.0.", Entry::File, true},
        {".0123456789abcdef.4242.0", Entry::File, true},
        {".0123456789abcdef.42a2.0.tmp", Entry::File, true},
        {".0123456789abcdef.4242.0.TMP", Entry::File, true},
        {".0123456789abcdef.4242.0.tmp.bak", Entry::File, true},
        {"..0123456789abcdef.4242.0.tmp", Entry::File, true},
        {".0123456789abcdef.png.4242.0.tmp", Entry::File, true},
        {"board.json.4242.0.tmp", Entry::File, true},
        {"board.json.tmp", Entry::File, true},
        {"notes.txt", Entry::File, true},
        {"IMG_0001.JPG", Entry::File, true},
        {".0123456789abcdee.4242.0.tmp", Entry::Link, true},
        {".0123456789abcded.4242.0.tmp", Entry::Folder, true},
        {".0123456789abcdec.4242.0.tmp", Entry::EmptyFolder, true},
        {".0123456789abcdeb.4242.0.tmp", Entry::HardLinked, true},
    };
    // The locks stay in a vector so they hold through the first prune and all end together when
    // the vector is cleared.
    std::vector<std::unique_ptr<HeldLock>> locks;
    for (const Case& c : cases) {
        switch (c.entry) {
            case Entry::File: write_text(images / c.name, "half a pict"); break;
            case Entry::Link: fs::create_symlink(elsewhere / "photo.png", images / c.name); break;
            case Entry::Folder: write_text(images / c.name / "inside.png", "the user's"); break;
            case Entry::EmptyFolder: fs::create_directories(images / c.name); break;
            case Entry::HardLinked:
                write_text(images / c.name, "the user's");
                fs::create_hard_link(images / c.name, folder / "second-link");
                break;
            case Entry::Locked:
                write_text(images / c.name, "being writ");
                locks.push_back(std::make_unique<HeldLock>(images / c.name));
                // The expectation that this entry is kept depends on the lock being real, so the
                // test stops if flock failed.
                ASSERT_TRUE(locks.back()->held());
                break;
        }
    }
    // The same names beside images/ are not the store's.
    for (const Case& c : cases) {
        // Files of the same names beside images/ show that pruning looks only inside images/.
        if (c.entry == Entry::File) write_text(folder / c.name, "beside");
    }
    prune_unused_images(folder.path(), Board{});
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(fs::symlink_status(images / c.name)), c.kept) << c.name;
        if (c.entry == Entry::File) {
            EXPECT_EQ(read_text(folder / c.name), "beside") << c.name;
        }
    }
    EXPECT_EQ(read_text(elsewhere / "photo.png"), "outside the board");
    // The folder with a temporary-style name keeps its contents.
    EXPECT_EQ(read_text(images / ".0123456789abcded.4242.0.tmp" / "inside.png"), "the user's");

    // Once the write lets go without renaming it (it died), the file goes.
    locks.clear();
    prune_unused_images(folder.path(), Board{});
    EXPECT_FALSE(fs::exists(images / ".0123456789abcdef.4242.1.tmp"));
}

TEST(BoardFolder, PruneKeepsATemporaryFileAnotherProcessHolds) {
    TempFolder folder;
    ASSERT_TRUE(ensure_images_folder(folder.path()));
    const fs::path temp = folder / "images" / ".0123456789abcdef.77.0.tmp";
    write_text(temp, "being written by a second window");
    while_another_process_holds(
        [&] {
            // The child's descriptor is never closed, so its lock lasts until the child exits; a
            // lock held by another process makes this process's LOCK_NB attempts fail the same
            // way.
            const int fd = ::open(temp.c_str(), O_RDONLY);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        },
        [&] {
            prune_unused_images(folder.path(), Board{});
            // The held file survives the prune that runs while the child still holds the lock.
            EXPECT_TRUE(fs::exists(temp));
        });
    prune_unused_images(folder.path(), Board{});
    EXPECT_FALSE(fs::exists(temp));  // its writer ended without renaming it
}

// A store write holds its temporary file from its creation to its rename: pruning
// all the while (from a board whose items name nothing) never takes a file from
// under a running write, which would make the write fail.
TEST(BoardFolder, StoresSucceedWhilePruningRuns) {
    TempFolder folder;
    ASSERT_TRUE(ensure_images_folder(folder.path()));
    std::atomic<bool> storing{true};
    std::atomic<int> prunes{0};
    // The pruner loops until the stores are done; its board lists nothing, so each prune would
    // remove any stored file it judged unused.
    std::thread pruner([&] {
        while (storing.load()) {
            prune_unused_images(folder.path(), Board{});
            prunes.fetch_add(1);
        }
    });
    std::vector<std::string> failures;
    for (int i = 0; i < 24; ++i) {
        // Each of the 24 payloads is 2 << 20 bytes, 2 MiB, of a different letter, so every store
        // has new content and a write of that size for prune passes to overlap.
        const std::string data(std::size_t(2) << 20, char('a' + i));
        const Result<std::string> stored = store_imported_file(folder.path(), bytes_of(data), "png");
        if (!stored) failures.push_back(stored.error());
    }
    storing.store(false);
    pruner.join();
    // failures.front() is evaluated only when the expectation fails, that is when failures is not
    // empty.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // At least one prune must have run, or nothing about overlapping writes would have been shown.
    EXPECT_GT(prunes.load(), 0);
    prune_unused_images(folder.path(), Board{});
    // The board lists nothing, so the final prune also removes all 24 stored files, which are
    // single-link files whose bytes hash to their names.
    EXPECT_TRUE(listing(folder / "images").empty());  // no temporary file stays behind
}

TEST(BoardFolder, StoreFileNamesAreTheHashAndACodecExtension) {
    // A store name is exactly sixteen lower-case hex digits, a dot and a lower-case codec
    // extension; ff passes as a codec extension, while gz, a lower-case extension the codecs do
    // not know, is refused.
    EXPECT_TRUE(is_store_file_name("0123456789abcdef.png"));
    EXPECT_TRUE(is_store_file_name("ffffffffffffffff.jpeg"));
    EXPECT_TRUE(is_store_file_name("0000000000000000.ff"));
    for (const char* name : {"0123456789abcdef.", "0123456789abcdef", "0123456789abcdefg.png",
                             "0123456789abcdeF.png", "0123456789abcdef.Png", "0123456789abcdef.gz",
                             "0123456789abcde.png", "0123456789abcdef_png", ".0123456789abcdef.png"}) {
        EXPECT_FALSE(is_store_file_name(name)) << name;
    }
}

TEST(BoardFolder, ImagePathTakesPlainFileNamesOnly) {
    using namespace std::string_literals;
    const Result<fs::path> plain = image_path("/boards/one", "0123456789abcdef.png");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, fs::path("/boards/one/images/0123456789abcdef.png"));
    EXPECT_TRUE(image_path("/boards/one", "photo with spaces.JPG"));
    // "..hidden" is a plain file name, not the parent folder, so it passes.
    EXPECT_TRUE(image_path("/boards/one", "..hidden"));

    for (const std::string& name : {"../x"s, "../../etc/passwd"s, "/etc/passwd"s, "sub/a.png"s, "./a.png"s,
                                    "a\\b.png"s, "a.png\0.txt"s, ""s, "."s, ".."s}) {
        const Result<fs::path> refused = image_path("/boards/one", name);
        ASSERT_FALSE(refused) << ::testing::PrintToString(name);
        // The error quotes the name as given, and check_image_file_name agrees with image_path on
        // each one.
        EXPECT_EQ(refused.error(), "not an image file name: " + name);
        EXPECT_FALSE(check_image_file_name(name));
    }
}

TEST(BoardFolder, ABoardJsonThatIsNoRegularFileIsUnreadableAndNeverWaitedOn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        c.make(folder / "board.json");
        // run_bounded runs load_board in a time-limited child, so a FIFO with no writer fails the
        // test by timeout instead of hanging it.
        const std::optional<std::string> got = testing::run_bounded([&] {
            const LoadedBoard loaded = load_board(folder.path());
            // The outcome goes back as its integer plus the error, the single string run_bounded
            // returns.
            return std::to_string(int(loaded.outcome)) + " " + loaded.error;
        });
        ASSERT_TRUE(got) << c.name << ": load_board did not finish";
        EXPECT_EQ(*got, std::to_string(int(LoadOutcome::Unreadable)) + " not a regular file") << c.name;
    }
}

TEST(BoardFolder, SavingNeverWritesThroughWhatLiesAtTheTemporaryName) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&)> make;
    };
    TempFolder home;
    write_text(home / ".bashrc", "export PATH");
    // Whatever sits at board.json.tmp, the save must not write through it or wait on it, and it
    // must end with a whole board.json and no temporary.
    const Case cases[] = {
        {"link to a file", [&](const TempFolder& f) { fs::create_symlink(home / ".bashrc", f / "board.json.tmp"); }},
        {"dangling link", [&](const TempFolder& f) { fs::create_symlink(home / "made", f / "board.json.tmp"); }},
        {"FIFO", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f / "board.json.tmp").c_str(), 0600), 0); }},
        {"empty folder", [](const TempFolder& f) { fs::create_directories(f / "board.json.tmp"); }},
        {"left-over file", [](const TempFolder& f) { write_text(f / "board.json.tmp", "half a bo"); }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        c.make(folder);
        const std::optional<std::string> got = testing::run_bounded([&] {
            Status saved = save_board_json(folder.path(), sample_board());
            return saved ? std::string("saved") : saved.error();
        });
        ASSERT_TRUE(got) << c.name << ": the save did not finish";
        EXPECT_EQ(*got, "saved") << c.name;
        EXPECT_EQ(read_text(folder / "board.json"), *serialize_board(sample_board())) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "board.json.tmp"))) << c.name;
        // The link target and the dangling link's would-be target are as they were, so nothing was
        // written through either link.
        EXPECT_EQ(read_text(home / ".bashrc"), "export PATH") << c.name;
        EXPECT_FALSE(fs::exists(home / "made")) << c.name;
    }
}

TEST(BoardFolder, ASaveThatRunsOutOfSpaceLeavesTheOldBoardAndNoTemporary) {
    TempFolder folder;
    ASSERT_TRUE(save_board_json(folder.path(), sample_board()));
    const std::string before = read_text(folder / "board.json");

    Board bigger = sample_board();
    // The 190 extra items take the serialized board past the 256-byte limit set below; the first
    // save's smaller board was written before that limit.
    for (std::uint64_t id = 10; id < 200; ++id) bigger.items.push_back(image_item(id, "00000000000000bb.png"));
    // The file size limit stands in for a full disk: writes past 256 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status s = save_board_json(folder.path(), bigger);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    ASSERT_FALSE(s);
    // The error is the system's message for the failed write, and the listing shows the temporary
    // was removed after it.
    EXPECT_EQ(s.error(), "File too large");
    EXPECT_EQ(read_text(folder / "board.json"), before);
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"board.json"});
}

TEST(BoardLock, OneHolderAtATimeUntilItLetsGo) {
    TempFolder folder, other;
    // Wrapping the lock in an optional lets the test end it early with reset.
    std::optional<BoardLock> first = BoardLock::take(folder.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state(), BoardLock::State::Held);
    // The lock lives in a regular file named kBoardLockFile inside the board folder.
    EXPECT_TRUE(fs::is_regular_file(folder / kBoardLockFile));

    BoardLock second = BoardLock::take(folder.path());
    // A second take in the same process is refused too, so the lock keeps out other holders within
    // one process, not only other processes.
    EXPECT_EQ(second.state(), BoardLock::State::HeldElsewhere);
    EXPECT_TRUE(second.held_elsewhere());
    EXPECT_EQ(BoardLock::take(other.path()).state(), BoardLock::State::Held);  // other boards are free

    // The move hands the held lock to moved, so resetting the moved-from object does not release
    // it.
    BoardLock moved = std::move(*first);  // the lock travels with the object
    first.reset();
    EXPECT_TRUE(BoardLock::take(folder.path()).held_elsewhere());
    // Assigning an empty BoardLock over moved releases the lock, and the next take gets it.
    moved = BoardLock{};
    EXPECT_EQ(BoardLock::take(folder.path()).state(), BoardLock::State::Held);

    // A folder that cannot hold a lock file has no lock, and nobody is kept out.
    EXPECT_EQ(BoardLock::take(folder / "missing").state(), BoardLock::State::Unavailable);
    // A default BoardLock reports no holder elsewhere, so a caller checking held_elsewhere treats
    // an absent lock as free.
    EXPECT_FALSE(BoardLock{}.held_elsewhere());
}

TEST(BoardLock, ALockHeldByAnotherProcessKeepsThisOneOut) {
    TempFolder folder;
    while_another_process_holds(
        [&] {
            // The child never deletes this lock, so it holds until _exit ends the child.
            auto* lock = new BoardLock(BoardLock::take(folder.path()));  // kept until the child ends
            return lock->state() == BoardLock::State::Held;
        },
        [&] { EXPECT_TRUE(BoardLock::take(folder.path()).held_elsewhere()); });
    EXPECT_EQ(BoardLock::take(folder.path()).state(), BoardLock::State::Held);  // freed when it ended
}

}  // namespace
}  // namespace plume
