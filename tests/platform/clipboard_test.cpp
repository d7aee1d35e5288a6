// The clipboard reader against owners of the tests' own on a private Xvfb: what a
// paste's read and a text input's read come to however the owner paces its data, a
// read cancelled from another thread, and reads on several threads at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "image/codec.h"
#include "platform/clipboard.h"
#include "platform/fake_owner.h"
#include "support/bounded_call.h"
#include "support/test_images.h"
#include "support/wait.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::FakeOwner;
using testing::OwnerPlan;

// Noise that does not compress: its PNG is about as large as its pixels.
RgbaImage noise_image(std::uint32_t w, std::uint32_t h) {
    // The pixel colours come from a hash of the coordinates, so neighbouring pixels differ and PNG
    // compression gains almost nothing.
    return testing::make_image(w, h, [](std::uint32_t x, std::uint32_t y) {
        std::uint32_t s = (x * 73856093u) ^ (y * 19349663u);
        s = s * 1664525u + 1013904223u;
        return testing::Rgba{std::uint8_t(s >> 24), std::uint8_t(s >> 16), std::uint8_t(s >> 8), 255};
    });
}

// If encoding fails, this records a test failure and returns an empty string, so the case using it
// fails instead of stopping.
std::string png_of(const RgbaImage& image) {
    Result<std::vector<std::uint8_t>> png = encode_png(image);
    EXPECT_TRUE(png);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// A read's outcome in a few words, for comparing and for failure messages.
std::string describe(const ClipboardPaste& read) {
    if (const auto* image = std::get_if<ClipboardImage>(&read)) {
        return "image " + std::to_string(image->width) + " x " + std::to_string(image->height);
    }
    if (const auto* text = std::get_if<ClipboardText>(&read)) return "text \"" + text->utf8 + "\"";
    // Anything that is neither an image nor a text is a failure code; Cancelled is named
    // separately so tests can match it exactly.
    const ClipboardFailure failure = std::get<ClipboardFailure>(read);
    if (failure == ClipboardFailure::Cancelled) return "cancelled";
    return "failure: " + std::string(clipboard_failure_text(failure));
}

class Clipboard : public ::testing::Test {
protected:
    // Pointing DISPLAY at the private server makes open_system_clipboard connect there rather than
    // to the user's display.
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        setenv("DISPLAY", x_.display_name().c_str(), 1);
    }
    // Starts an owner as `plan` says; the one before is gone first.
    void own(OwnerPlan plan) {
        // Resetting first joins the old owner's thread and closes its connection before the new
        // owner claims CLIPBOARD.
        owner_.reset();
        owner_ = std::make_unique<FakeOwner>(x_.display_name(), std::move(plan));
        ASSERT_TRUE(owner_->ok()) << "the test's owner did not get the clipboard";
    }
    // A read_limit below the data's size makes the bound cases reachable with small data.
    std::unique_ptr<SystemClipboard> clipboard(std::size_t read_limit = kClipboardReadLimit) {
        std::unique_ptr<SystemClipboard> opened = open_system_clipboard(read_limit);
        EXPECT_TRUE(opened) << "no clipboard on " << x_.display_name();
        return opened;
    }

    testing::XServer x_{false};
    std::unique_ptr<FakeOwner> owner_;
};

TEST_F(Clipboard, APasteReadsWhatTheOwnerSendsForAsLongAsItKeepsSending) {
    const RgbaImage small = noise_image(40, 30);
    // 1100 * 1000 * 4 bytes is about 4.4 MB, just over 4 MiB (4,194,304 bytes) of PNG.
    const RgbaImage large = noise_image(1100, 1000);  // more than one 4 MiB read of the property
    // 500 * 500 * 4 = 1,000,000 bytes in pieces of 256 << 10 = 262,144 gives four pieces, with 1.5
    // s before each.
    const RgbaImage medium = noise_image(500, 500);   // a megabyte: four pieces
    const std::string small_png = png_of(small);
    struct Case {
        const char* what;
        std::optional<OwnerPlan> plan;  // none: no owner at all
        std::string expected;
        const RgbaImage* picture = nullptr;  // the image's pixels, when it is one
        std::size_t read_limit = kClipboardReadLimit;
    };
    // The bound cases use a limit of small_png.size() - 1, one byte short, and expect the same
    // fixed message. An INCR transfer announcing 100 bytes fails once its pieces pass the limit,
    // and an announcement of (256 << 20) + 1 fails even under the default limit. The uri-list case
    // shows that comment lines are dropped, %20 is decoded and CRLF becomes LF.
    const Case cases[] = {
        {"an image served at once", OwnerPlan{.data = {{"image/png", png_of(large)}}}, "image 1100 x 1000", &large},
        {"an image in pieces, each after a pause, the whole longer than the idle timeout",
         OwnerPlan{.data = {{"image/png", png_of(medium)}}, .piece = 256 << 10, .piece_pause = 1500ms},
         "image 500 x 500", &medium},
        {"an owner that answers each request after a pause",
         OwnerPlan{.data = {{"image/png", small_png}}, .answer_delay = 1500ms}, "image 40 x 30", &small},
        {"an owner that never answers", OwnerPlan{.data = {{"image/png", small_png}}, .answers = false},
         "failure: The clipboard's owner did not send its data in time"},
        {"an image beyond the bound, whole", OwnerPlan{.data = {{"image/png", small_png}}},
         "failure: The clipboard's image is too large (over 256 MiB)", nullptr, small_png.size() - 1},
        {"an image that outgrows the size it announced, in pieces",
         OwnerPlan{.data = {{"image/png", small_png}}, .piece = 1024, .announced = 100},
         "failure: The clipboard's image is too large (over 256 MiB)", nullptr, small_png.size() - 1},
        {"an image announced beyond 256 MiB",
         OwnerPlan{.data = {{"image/png", small_png}}, .piece = 1024, .announced = (256u << 20) + 1},
         "failure: The clipboard's image is too large (over 256 MiB)"},
        {"no owner", std::nullopt, "failure: Clipboard has no image"},
        {"only other types", OwnerPlan{.data = {{"application/x-other", "x"}, {"text/html", "<b>x</b>"}}},
         "failure: Clipboard has no image"},
        {"a file manager's list of files",
         OwnerPlan{.data = {{"text/uri-list", "# copied\r\nfile:///tmp/two%20words.png\r\nfile:///tmp/b.png\r\n"}}},
         "text \"file:///tmp/two words.png\nfile:///tmp/b.png\n\""},
        {"an image and a text: the image", OwnerPlan{.data = {{"UTF8_STRING", "words"}, {"image/png", small_png}}},
         "image 40 x 30", &small},
        {"an image that does not decode, then a text",
         OwnerPlan{.data = {{"image/png", "no png"}, {"UTF8_STRING", "/tmp/a.png"}}}, "text \"/tmp/a.png\""},
        {"a text beyond the bound counts as none", OwnerPlan{.data = {{"UTF8_STRING", std::string(64, 'w')}}},
         "failure: Clipboard has no image", nullptr, 32},
        {"Latin-1 text", OwnerPlan{.data = {{"STRING", "caf\xE9"}}}, "text \"caf\u00E9\""},
        {"an owner that lists no targets still gives its text",
         OwnerPlan{.data = {{"UTF8_STRING", "words"}, {"image/png", small_png}}, .lists_targets = false},
         "text \"words\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the plan check, so the "no owner" case really has none left from
        // the case before.
        owner_.reset();
        if (c.plan) own(*c.plan);
        // An ASSERT inside own() only leaves own(), so the test must stop here itself.
        if (HasFatalFailure()) return;
        std::unique_ptr<SystemClipboard> reader = clipboard(c.read_limit);
        ASSERT_TRUE(reader);
        const ClipboardPaste read = reader->read_paste(CancelToken{});
        EXPECT_EQ(describe(read), c.expected);
        // The pixels are compared as well as the size, so an image that decodes to wrong colours
        // still fails.
        if (const auto* image = std::get_if<ClipboardImage>(&read); image && c.picture) {
            EXPECT_TRUE(image->rgba == c.picture->pixels);
        }
    }
}

// A text input gets only plain text. Images and file lists give nothing, and text over read_limit
// gives nothing rather than a truncated string.
TEST_F(Clipboard, ATextInputReadsOnlyPlainTextBoundedAsAPasteIs) {
    std::string long_text;
    while (long_text.size() < 64 << 10) long_text += "\u03A7\u03C1\u03CE\u03BC\u03B1 \U0001F3A8 ";
    struct Case {
        const char* what;
        OwnerPlan plan;
        std::optional<std::string> expected;
        std::size_t read_limit = kClipboardReadLimit;
    };
    const Case cases[] = {
        {"a text in pieces, each after a pause, the whole longer than the idle timeout",
         OwnerPlan{.data = {{"UTF8_STRING", long_text}}, .piece = 16 << 10, .piece_pause = 1500ms}, long_text},
        {"a text beyond the bound", OwnerPlan{.data = {{"UTF8_STRING", long_text}}}, std::nullopt, 1024},
        {"an image only", OwnerPlan{.data = {{"image/png", png_of(noise_image(4, 4))}}}, std::nullopt},
        {"a list of files only", OwnerPlan{.data = {{"text/uri-list", "file:///tmp/a.png\r\n"}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(c.plan);
        if (HasFatalFailure()) return;
        std::unique_ptr<SystemClipboard> reader = clipboard(c.read_limit);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->plain_text(), c.expected);
    }
}

// Each case starts a read on another thread, waits until the owner reaches the given state,
// cancels the read, and expects "cancelled" rather than a timeout or data.
TEST_F(Clipboard, ACancelledReadEndsAtOnceWithACancelledOutcome) {
    const std::string png = png_of(noise_image(64, 64));
    struct Case {
        const char* what;
        OwnerPlan plan;
        // The state of the owner in which the read is cancelled.
        std::function<bool(const FakeOwner&)> under_way;
    };
    const Case cases[] = {
        // Cancelled long before the idle timeout could end it as silent.
        {"waiting for an owner that never answers", OwnerPlan{.data = {{"image/png", png}}, .answers = false},
         [](const FakeOwner& owner) { return owner.requests() >= 1; }},
        // A read that would never end by itself.
        {"in a transfer without end",
         OwnerPlan{.data = {{"image/png", png}}, .piece = 512, .piece_pause = 20ms, .endless = true},
         [](const FakeOwner& owner) { return owner.pieces() >= 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(c.plan);
        if (HasFatalFailure()) return;
        std::unique_ptr<SystemClipboard> reader = clipboard();
        ASSERT_TRUE(reader);
        const std::string outcome = testing::run_bounded_on_thread(c.what, [&] {
            const CancelToken cancel;
            std::future<ClipboardPaste> read =
                std::async(std::launch::async, [&reader, cancel] { return reader->read_paste(cancel); });
            const testing::Waited started = testing::wait_for("the read to be under way", [&](std::string& seen) {
                seen = std::to_string(owner_->requests()) + " requests, " + std::to_string(owner_->pieces()) +
                       " pieces sent";
                return c.under_way(*owner_);
            });
            cancel.cancel();
            // read.get() runs even when the wait failed, so the async read has ended before the
            // lambda returns.
            const std::string got = describe(read.get());
            // If the read never got under way, the wait's message is returned instead, so the
            // comparison with "cancelled" fails and shows how far the owner had got.
            return started ? got : started.message();
        });
        EXPECT_EQ(outcome, "cancelled");
    }
    // A read cancelled before it starts asks nothing.
    own(OwnerPlan{.data = {{"image/png", png}}});
    if (HasFatalFailure()) return;
    const CancelToken cancel;
    cancel.cancel();
    EXPECT_EQ(describe(clipboard()->read_paste(cancel)), "cancelled");
    // Zero requests shows a pre-cancelled read returns before it sends any selection request.
    EXPECT_EQ(owner_->requests(), 0);
}

TEST_F(Clipboard, ReadsOnSeveralThreadsAtOnceEachGetTheWhole) {
    // Pieces keep each transfer under way while the others run.
    const RgbaImage picture = noise_image(120, 90);
    // 40 << 10 = 40,960 bytes in pieces of 4096 makes ten pieces plus the closing empty one.
    const std::string words(40 << 10, 'w');
    own(OwnerPlan{.data = {{"image/png", png_of(picture)}, {"UTF8_STRING", words}}, .piece = 4096});
    if (HasFatalFailure()) return;
    std::unique_ptr<SystemClipboard> reader = clipboard();
    ASSERT_TRUE(reader);
    const std::string outcome = testing::run_bounded_on_thread("reads on several threads", [&] {
        const auto paste = [&] {
            const ClipboardPaste read = reader->read_paste(CancelToken{});
            const auto* image = std::get_if<ClipboardImage>(&read);
            // A correct read collapses to "the image", so the expected string stays short; a wrong
            // one is described.
            return image && image->rgba == picture.pixels ? std::string("the image") : describe(read);
        };
        std::future<std::string> first = std::async(std::launch::async, paste);
        std::future<std::string> second = std::async(std::launch::async, paste);
        // The UI thread's text input meanwhile.
        const std::optional<std::string> plain = reader->plain_text();
        std::string all = first.get() + ", " + second.get() + ", ";
        // Only the first 40 characters of a wrong text go into the message.
        return all + (plain == words ? "the text" : "text " + plain.value_or("(none)").substr(0, 40));
    });
    EXPECT_EQ(outcome, "the image, the image, the text");
}

TEST_F(Clipboard, OurOwnCopyIsTakenWithoutAskingTheServer) {
    const std::string copied = "\u03A7\u03C1\u03CE\u03BC\u03B1 \U0001F3A8 ok";
    // This makes the program itself the owner of CLIPBOARD, holding the text it copied.
    ASSERT_TRUE(own_clipboard_text(copied));
    const testing::Waited owned = testing::wait_for("our copy to own the clipboard", [&] {
        // The wait polls the server until it reports an owner for CLIPBOARD, so the read below
        // starts only after the claim has reached the server.
        return XGetSelectionOwner(x_.display(), XInternAtom(x_.display(), "CLIPBOARD", False)) != None;
    });
    ASSERT_TRUE(owned) << owned.message();
    std::unique_ptr<SystemClipboard> reader = clipboard();
    ASSERT_TRUE(reader);
    // While the server serves only the test, any question to it would go unanswered.
    XGrabServer(x_.display());
    XSync(x_.display(), False);
    const std::string outcome = testing::run_bounded_on_thread("a read of our own copy", [&] {
        return describe(reader->read_paste(CancelToken{})) + ", " + reader->plain_text().value_or("(none)");
    });
    // The grab is released only after the read has returned; syncing makes sure the server has it
    // before the new owner below connects.
    XUngrabServer(x_.display());
    XSync(x_.display(), False);
    EXPECT_EQ(outcome, "text \"" + copied + "\", " + copied);

    // Another program takes the clipboard: its data is read, ours no longer.
    own(OwnerPlan{.data = {{"UTF8_STRING", "theirs"}}});
    if (HasFatalFailure()) return;
    // After another client takes CLIPBOARD, owned_clipboard_text() must turn false before the
    // reader is expected to ask the new owner.
    const testing::Waited lost = testing::wait_for("our copy to lose the clipboard", [] { return !owned_clipboard_text(); });
    ASSERT_TRUE(lost) << lost.message();
    EXPECT_EQ(describe(reader->read_paste(CancelToken{})), "text \"theirs\"");
}

}  // namespace
}  // namespace plume
