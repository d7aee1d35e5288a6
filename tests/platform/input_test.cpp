// The input records of a frame and how they reach ImGui's legacy input fields.
#include <gtest/gtest.h>

#include <cfloat>

#include "platform/imgui_input.h"
#include "platform/input_collector.h"

namespace plume {
namespace {

KeyEvent press(Key key, Modifiers mods = {}) { return KeyEvent{key, true, false, mods}; }
KeyEvent release(Key key) { return KeyEvent{key, false, false, {}}; }

TEST(InputCollector, KeepsEventOrderAndStartsEachFrameAfresh) {
    InputCollector in;
    EXPECT_FALSE(in.has_pending());
    in.pointer_moved({10, 10});
    in.key(press(Key::A));
    in.text("a");
    in.button(PointerButton::Primary, true, {});
    in.pointer_moved({15, 12});
    in.pointer_moved({20, 20});
    in.scroll({0, 50});
    in.scroll({0, 50});
    in.files_dropped({"/tmp/a.png", "/tmp/b.png"});
    ASSERT_TRUE(in.has_pending());

    const FrameInput first = in.take();
    ASSERT_EQ(first.events.size(), 3u);
    EXPECT_EQ(std::get<KeyEvent>(first.events[0]).key, Key::A);
    EXPECT_EQ(std::get<TextEvent>(first.events[1]).text, "a");
    const auto& button = std::get<PointerButtonEvent>(first.events[2]);
    EXPECT_TRUE(button.pressed);
    EXPECT_EQ(button.pos, (ScreenPoint{10, 10}));  // where the pointer was at the press
    EXPECT_EQ(first.pointer_delta, (ScreenPoint{10, 10}));
    EXPECT_EQ(first.scroll, (ScreenPoint{0, 100}));
    EXPECT_EQ(first.dropped_files.size(), 2u);
    EXPECT_TRUE(first.button_down(PointerButton::Primary));
    EXPECT_FALSE(in.has_pending());

    // States carry over; what happened does not.
    const FrameInput second = in.take();
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(second.pointer, (std::optional<ScreenPoint>{ScreenPoint{20, 20}}));
    EXPECT_EQ(second.pointer_delta, ScreenPoint{});
    EXPECT_EQ(second.scroll, ScreenPoint{});
    EXPECT_TRUE(second.dropped_files.empty());
    EXPECT_TRUE(second.button_down(PointerButton::Primary));
}

TEST(InputCollector, WhatArrivesAfterAPasteBelongsToTheFramesAfterIt) {
    const Modifiers ctrl{false, true, false, false};
    InputCollector in;
    in.key(press(Key::V, ctrl), "pasted");
    // Typed while the paste was read: N and its text, then a second paste.
    in.key(press(Key::N));
    in.text("n");
    in.end_frame_here();
    in.end_frame_here();  // twice at one place ends one frame
    in.key(press(Key::V, ctrl));
    in.key(press(Key::K));

    const std::vector<std::vector<InputEvent>> frames = {
        {press(Key::V, ctrl), PasteEvent{"pasted"}},
        {press(Key::N), TextEvent{"n"}},
        {press(Key::V, ctrl)},
        {press(Key::K)},
    };
    in.modifiers_changed({});  // Ctrl let go after it all
    // Each frame ends with the modifiers held at its end: Ctrl with the pastes.
    const std::vector<bool> ctrl_held = {true, false, true, false};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(in.has_pending()) << i;
        const FrameInput frame = in.take();
        EXPECT_EQ(frame.events, frames[i]) << i;
        EXPECT_EQ(frame.modifiers.ctrl, ctrl_held[i]) << i;
    }
    EXPECT_FALSE(in.has_pending());
    // An end with nothing before it ends nothing.
    in.end_frame_here();
    in.key(press(Key::A));
    EXPECT_EQ(in.take().events.size(), 1u);
}

TEST(InputCollector, AShortcutIsTakenWithTheModifiersItWasPressedWith) {
    // xdotool's "ctrl+c" lets Ctrl go before C; a frame taken after that has Ctrl up.
    const Modifiers ctrl{.ctrl = true};
    InputCollector in;
    in.key(press(Key::A));
    in.text("a");
    in.modifiers_changed(ctrl);
    in.key(press(Key::C, ctrl));
    in.modifiers_changed({});
    in.key(release(Key::C));
    in.key(press(Key::B));

    const std::vector<std::vector<InputEvent>> frames = {
        {press(Key::A), TextEvent{"a"}, press(Key::C, ctrl)},
        {release(Key::C), press(Key::B)},
    };
    const std::vector<bool> ctrl_held = {true, false};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameInput frame = in.take();
        EXPECT_EQ(frame.events, frames[i]) << i;
        EXPECT_EQ(frame.modifiers.ctrl, ctrl_held[i]) << i;
    }
    EXPECT_FALSE(in.has_pending());
}

TEST(InputCollector, OnlyShortcutPressesEndTheirFrame) {
    struct Case {
        KeyEvent event;
        bool ends;
    };
    const Case cases[] = {
        {press(Key::C, {.ctrl = true}), true},
        {KeyEvent{Key::Z, true, true, {.ctrl = true}}, true},  // a held shortcut's repeats
        {press(Key::Insert, {.shift = true}), true},           // the other paste shortcut
        {press(Key::C), false},
        {press(Key::C, {.shift = true}), false},
        {press(Key::Insert), false},
        {KeyEvent{Key::C, false, false, {.ctrl = true}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ends_its_frame(c.event), c.ends) << int(c.event.key) << " pressed " << c.event.pressed;
    }
}

// A key or text that follows a click within one frame's input is taken in a frame
// after the click's: the canvas takes a frame's keys before its pointer gesture, and
// Delete right after the release that ends a box selection must find the selection.
TEST(InputCollector, KeysAfterAButtonComeInTheFrameAfterIt) {
    InputCollector in;
    in.pointer_moved({10, 10});
    in.button(PointerButton::Primary, true, {});
    in.pointer_moved({40, 30});
    in.button(PointerButton::Primary, false, {});
    in.key(press(Key::Delete));
    in.pointer_moved({50, 60});
    in.text("x");
    in.button(PointerButton::Primary, true, {});
    in.key(release(Key::Delete));

    const FrameInput drag = in.take();
    ASSERT_EQ(drag.events.size(), 2u);
    EXPECT_FALSE(std::get<PointerButtonEvent>(drag.events[1]).pressed);
    EXPECT_EQ(drag.pointer, (std::optional<ScreenPoint>{ScreenPoint{40, 30}}));
    EXPECT_EQ(drag.pointer_delta, (ScreenPoint{30, 20}));
    EXPECT_FALSE(drag.button_down(PointerButton::Primary)) << "the state where the frame ends";
    ASSERT_TRUE(in.has_pending());

    const FrameInput keys = in.take();
    ASSERT_EQ(keys.events.size(), 3u);
    EXPECT_EQ(std::get<KeyEvent>(keys.events[0]).key, Key::Delete);
    EXPECT_EQ(std::get<TextEvent>(keys.events[1]).text, "x");
    EXPECT_TRUE(std::get<PointerButtonEvent>(keys.events[2]).pressed);
    EXPECT_EQ(keys.pointer, (std::optional<ScreenPoint>{ScreenPoint{50, 60}}));
    EXPECT_EQ(keys.pointer_delta, (ScreenPoint{10, 30}));
    EXPECT_TRUE(keys.button_down(PointerButton::Primary));

    const FrameInput last = in.take();
    ASSERT_EQ(last.events.size(), 1u);
    EXPECT_FALSE(std::get<KeyEvent>(last.events[0]).pressed);
    EXPECT_EQ(last.pointer_delta, ScreenPoint{});
    EXPECT_TRUE(last.button_down(PointerButton::Primary));
    EXPECT_FALSE(in.has_pending());

    // Keys before a click stay in its frame: the canvas takes them first, as they came.
    in.key(press(Key::A));
    in.button(PointerButton::Primary, false, {});
    EXPECT_EQ(in.take().events.size(), 2u);
    EXPECT_FALSE(in.has_pending());
}

// The toolkit reads one state per key and frame, and a frame's typed characters before
// its keys: a key pressed again waits for a frame that shows it up (one with no events
// when no other does), and a key that types nothing is the last key or text of its
// frame. Typing keys in a row share a frame.
TEST(InputCollector, EachFrameShowsTheToolkitKeysItCanTakeInOrder) {
    using Frames = std::vector<std::vector<InputEvent>>;
    const KeyEvent repeat{Key::A, true, true, {}};
    struct Case {
        const char* name;
        std::vector<std::vector<InputEvent>> arrivals;  // what came before each take()
        Frames frames;
    };
    const Case cases[] = {
        {"two taps of a key before a frame",
         {{press(Key::Enter), release(Key::Enter), press(Key::Enter), release(Key::Enter)}},
         {{press(Key::Enter), release(Key::Enter)}, {}, {press(Key::Enter), release(Key::Enter)}}},
        {"a tap in one frame, the next tap before the frame after it",
         {{press(Key::Enter), release(Key::Enter)}, {press(Key::Enter), release(Key::Enter)}},
         {{press(Key::Enter), release(Key::Enter)}, {}, {press(Key::Enter), release(Key::Enter)}}},
        {"a key held over a frame, let go and pressed again",
         {{press(Key::Enter)}, {release(Key::Enter), press(Key::Enter)}},
         {{press(Key::Enter)}, {release(Key::Enter)}, {press(Key::Enter)}}},
        {"a tap, a frame that shows it up, then the next tap",
         {{press(Key::Enter), release(Key::Enter)}, {}, {press(Key::Enter)}},
         {{press(Key::Enter), release(Key::Enter)}, {}, {press(Key::Enter)}}},
        {"text typed after Enter comes after it",
         {{press(Key::Enter), release(Key::Enter), press(Key::B), TextEvent{"b"}}},
         {{press(Key::Enter), release(Key::Enter)}, {press(Key::B), TextEvent{"b"}}}},
        {"one key that types nothing per frame",
         {{press(Key::Backspace), release(Key::Backspace), press(Key::Delete)}},
         {{press(Key::Backspace), release(Key::Backspace)}, {press(Key::Delete)}}},
        {"typing, then Enter, share a frame",
         {{press(Key::A), TextEvent{"a"}, release(Key::A), press(Key::B), TextEvent{"b"}, press(Key::Enter)}},
         {{press(Key::A), TextEvent{"a"}, release(Key::A), press(Key::B), TextEvent{"b"}, press(Key::Enter)}}},
        {"a held key's repeats",
         {{press(Key::A), TextEvent{"a"}, repeat, TextEvent{"a"}, repeat, TextEvent{"a"}}},
         {{press(Key::A), TextEvent{"a"}, repeat, TextEvent{"a"}, repeat, TextEvent{"a"}}}},
        {"a press of a key whose release was missed",
         {{press(Key::A), TextEvent{"a"}, press(Key::A), TextEvent{"a"}}},
         {{press(Key::A), TextEvent{"a"}, press(Key::A), TextEvent{"a"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputCollector in;
        Frames frames;
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            for (const InputEvent& event : c.arrivals[i]) {
                if (const auto* key = std::get_if<KeyEvent>(&event)) in.key(*key);
                if (const auto* text = std::get_if<TextEvent>(&event)) in.text(text->text);
            }
            // The last arrivals are taken with whatever frames they make.
            do {
                frames.push_back(in.take().events);
            } while (i + 1 == c.arrivals.size() && in.has_pending());
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(InputCollector, PointerLeavingForgetsThePositionAndReentryMovesNothing) {
    InputCollector in;
    in.pointer_moved({5, 5});
    in.pointer_left();
    EXPECT_FALSE(in.take().pointer.has_value());
    in.pointer_moved({300, 300});  // back in, far away: no jump in the movement
    const FrameInput frame = in.take();
    EXPECT_EQ(frame.pointer_delta, ScreenPoint{});
    EXPECT_EQ(frame.pointer, (std::optional<ScreenPoint>{ScreenPoint{300, 300}}));
}

TEST(InputCollector, CloseAndRedrawAreReasonsForAFrame) {
    InputCollector in;
    in.redraw_needed();
    EXPECT_TRUE(in.has_pending());
    EXPECT_FALSE(in.take().close_requested);
    in.close_requested();
    EXPECT_TRUE(in.take().close_requested);
    EXPECT_FALSE(in.take().close_requested);
}

class ImGuiFeed : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        configure_imgui_io(ImGui::GetIO());
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiIO& io() { return ImGui::GetIO(); }
    ImGuiContext* context_ = nullptr;
};

TEST_F(ImGuiFeed, KeysAreIndexedByPlumeKeyAndMappedForWidgets) {
    EXPECT_EQ(io().KeyMap[ImGuiKey_Enter], int(Key::Enter));
    EXPECT_EQ(io().KeyMap[ImGuiKey_V], int(Key::V));
    EXPECT_EQ(io().IniFilename, nullptr);
    ImGuiInputFeeder feeder;
    FrameInput input;
    input.events = {press(Key::Escape, Modifiers{.ctrl = true})};
    input.modifiers.ctrl = true;
    feeder.apply(input, io());
    EXPECT_TRUE(io().KeysDown[int(Key::Escape)]);
    EXPECT_TRUE(io().KeyCtrl);
    EXPECT_FALSE(feeder.needs_followup());

    FrameInput later;
    later.events = {release(Key::Escape)};
    feeder.apply(later, io());
    EXPECT_FALSE(io().KeysDown[int(Key::Escape)]);
    EXPECT_FALSE(io().KeyCtrl);
}

TEST_F(ImGuiFeed, AShortcutTappedWithinOneFrameKeepsItsModifiersForThatFrame) {
    // Ctrl+C pressed and let go before the frame: the widgets see C held with Ctrl.
    const Modifiers ctrl{.ctrl = true};
    ImGuiInputFeeder feeder;
    FrameInput tap;
    tap.events = {press(Key::C, ctrl), KeyEvent{Key::C, false, false, ctrl}};
    tap.modifiers = {};  // Ctrl is up again by the frame's end
    feeder.apply(tap, io());
    EXPECT_TRUE(io().KeysDown[int(Key::C)]);
    EXPECT_TRUE(io().KeyCtrl);
    // The next frame shows the keys as they are.
    feeder.apply(FrameInput{}, io());
    EXPECT_FALSE(io().KeysDown[int(Key::C)]);
    EXPECT_FALSE(io().KeyCtrl);
}

TEST_F(ImGuiFeed, ATapWithinOneFrameIsHeldForThatFrameAndReleasedInTheNext) {
    ImGuiInputFeeder feeder;
    FrameInput tap;
    tap.events = {press(Key::Delete), release(Key::Delete),
                  PointerButtonEvent{PointerButton::Primary, true, {1, 1}, {}},
                  PointerButtonEvent{PointerButton::Primary, false, {1, 1}, {}}};
    feeder.apply(tap, io());
    EXPECT_TRUE(io().KeysDown[int(Key::Delete)]);
    EXPECT_TRUE(io().MouseDown[0]);
    EXPECT_TRUE(feeder.needs_followup());

    feeder.apply(FrameInput{}, io());
    EXPECT_FALSE(io().KeysDown[int(Key::Delete)]);
    EXPECT_FALSE(io().MouseDown[0]);
    EXPECT_FALSE(feeder.needs_followup());
}

TEST_F(ImGuiFeed, PointerWheelAndText) {
    ImGuiInputFeeder feeder;
    FrameInput input;
    input.pointer = ScreenPoint{12, 34};
    input.scroll = {0, -2 * kScrollPointsPerLine};
    input.events = {TextEvent{"h\xC3\xA9"}};
    feeder.apply(input, io());
    EXPECT_EQ(io().MousePos.x, 12);
    EXPECT_EQ(io().MousePos.y, 34);
    EXPECT_FLOAT_EQ(io().MouseWheel, -2.0f);
    ASSERT_EQ(io().InputQueueCharacters.Size, 2);
    EXPECT_EQ(io().InputQueueCharacters[1], 0xE9);

    feeder.apply(FrameInput{}, io());  // the pointer left the window
    EXPECT_EQ(io().MousePos.x, -FLT_MAX);
}

}  // namespace
}  // namespace plume
