// SDL events from the window into the input layer and the screen, made up
// here as the window layer would receive them (no window needed).
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/SdlInput.h"
#include "support/EngineFixture.h"

#include <SDL.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Feeds hand-made SDL events to HandleSdlEvent and reads the outcome back from the static Input
// and Screen state. The handler's result says whether it took the event or left it to the caller.
// Step ends a frame, which separates what lasts one frame (presses, typed text, wheel movement)
// from what stays (held keys, a composition, resting fingers). The fixture fixes the screen at 800
// by 600 because pointer and finger positions are converted with that size. The last test uses a
// real window on SDL's dummy video driver.
class SdlEvents : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Screen::Reset();
        Screen::SetSize(800, 600);
    }
    // Screen is shared static state, so the size set here is dropped before the next test can see
    // it.
    void TearDown() override {
        Screen::Reset();
        EngineFixture::TearDown();
    }
    // Value initialisation zeroes the whole event, so a field that the test does not set cannot
    // hold leftover bytes. The other two builders rely on the same.
    static SDL_Event Key(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat;
        return e;
    }
    // `which` names the mouse the event came from; SDL_TOUCH_MOUSEID there marks a click that SDL
    // made out of a touch.
    static SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        e.button.which = which;
        return e;
    }
    // SDL gives finger positions as fractions of the window, 0 to 1 with y going down, not as
    // pixels.
    static SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
};

} // namespace

TEST_F(SdlEvents, KeyCodesGetTheInputLayersNames) {
    struct Row {
        SDL_Keycode code;
        const char* name;
    } rows[] = {{SDLK_a, "a"},
                {SDLK_z, "z"},
                {SDLK_0, "0"},
                {SDLK_SPACE, "space"},
                {SDLK_RETURN, "return"},
                {SDLK_ESCAPE, "escape"},
                {SDLK_F1, "f1"},
                {SDLK_F12, "f12"},
                {SDLK_LSHIFT, "left shift"},
                {SDLK_RCTRL, "right ctrl"},
                {SDLK_UP, "up"},
                {SDLK_KP_0, "[0]"},
                {SDLK_KP_7, "[7]"},
                {SDLK_KP_PLUS, "[+]"},
                {SDLK_SLASH, "/"},
                {SDLK_BACKQUOTE, "`"},
                {SDLK_PAGEDOWN, "page down"},
                {SDLK_UNKNOWN, ""}};
    // Keypad keys carry brackets, which keeps "[0]" apart from "0" in the main row. A key without
    // a name gives an empty string.
    for (const Row& r : rows) EXPECT_EQ(SdlKeyName(r.code), r.name) << r.name;
}

TEST_F(SdlEvents, KeysAndTextLastTheirFrame) {
    EXPECT_TRUE(HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LSHIFT)));
    EXPECT_TRUE(Input::GetKeyDown("left shift"));
    EXPECT_TRUE(Input::GetKey("Left Shift")) << "names are case-insensitive";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "好a");
    HandleSdlEvent(text);
    EXPECT_EQ(Input::inputString(), "好a");
    // The frame ends here: the press and the typed text are gone afterwards, while the key itself
    // stays held until its key-up.
    Step();
    EXPECT_FALSE(Input::GetKeyDown("left shift"));
    EXPECT_TRUE(Input::GetKey("left shift"));
    EXPECT_EQ(Input::inputString(), "");
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LSHIFT, 1)); // auto-repeat: still held, no new press
    EXPECT_FALSE(Input::GetKeyDown("left shift"));
    HandleSdlEvent(Key(SDL_KEYUP, SDLK_LSHIFT));
    EXPECT_TRUE(Input::GetKeyUp("left shift"));
    EXPECT_FALSE(Input::GetKey("left shift"));
}

TEST_F(SdlEvents, AnImeCompositionLastsUntilItsTextIsCommitted) {
    // Builds the event that SDL sends while an IME composes; `start` is the cursor within the
    // composition. The text must fit SDL's fixed buffer together with its terminator.
    auto editing = [](const char* text, int start) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strcpy(e.edit.text, text);
        e.edit.start = start;
        return e;
    };
    EXPECT_TRUE(HandleSdlEvent(editing("ni", 2)));
    Step();
    EXPECT_EQ(Input::compositionString(), "ni") << "the composition outlasts the frame";
    EXPECT_EQ(Input::compositionCursor(), 2);
    EXPECT_EQ(Input::inputString(), "") << "composing types nothing";
    SDL_Event full = editing("", 0);
    std::memset(full.edit.text, 'a', sizeof full.edit.text); // no terminator inside the buffer
    HandleSdlEvent(full);
    // The length equals the whole buffer, so reading has to stop at the buffer's end instead of
    // searching on for a zero byte.
    EXPECT_EQ(Input::compositionString().size(), sizeof full.edit.text);
    SDL_Event commit{};
    commit.type = SDL_TEXTINPUT;
    std::strcpy(commit.text.text, "你");
    // The committed text alone ends the composition; no empty editing event is sent first.
    HandleSdlEvent(commit);
    EXPECT_EQ(Input::inputString(), "你");
    EXPECT_EQ(Input::compositionString(), "") << "committing ends the composition";
    HandleSdlEvent(editing("x", 1));
    HandleSdlEvent(editing("", 0));
    EXPECT_EQ(Input::compositionString(), "") << "an empty composition is a cancelled one";
}

// Text editing sees every press and every auto-repeat, in order with the
// typed text and with the modifiers held; GetKeyDown still sees one press.
TEST_F(SdlEvents, HeldKeysRepeatForEditingInOrderWithTheText) {
    auto text = [](const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strcpy(e.text.text, t);
        return e;
    };
    // Two characters come before the first arrow key, so that press is recorded at text position
    // 2. After the "c" the position is 3, which lets an editor replay keys and text in the order
    // they were typed.
    HandleSdlEvent(text("ab"));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LEFT));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LEFT, 1));
    HandleSdlEvent(text("c"));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LEFT, 1));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LCTRL));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_v));
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_BACKSPACE, 1)); // never pressed: repeats nothing
    struct Seen {
        std::string key;
        bool ctrl;
        // How much of the frame's text had been typed when the key came.
        size_t textAt;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const KeyPress& k : Input::keyPresses()) seen.push_back({k.key, k.ctrl, k.textAt});
    // Five presses out of six key events: both repeats of the held arrow count, the backspace does
    // not. Control already reports itself as held in its own press.
    EXPECT_EQ(seen,
              (std::vector<Seen>{
                  {"left", false, 2}, {"left", false, 2}, {"left", false, 3}, {"left ctrl", true, 3}, {"v", true, 3}}));
    EXPECT_TRUE(Input::GetKeyDown("left"));
    Step();
    EXPECT_TRUE(Input::keyPresses().empty()) << "presses last their frame";
    // The arrow was never released, so its repeat is recorded in the new frame too.
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_LEFT, 1));
    EXPECT_EQ(Input::keyPresses().size(), 1u);
    EXPECT_FALSE(Input::GetKeyDown("left")) << "a repeat is no new press for scripts";
    EXPECT_TRUE(Input::GetKey("left"));

    // Keys that come while the IME composes are the IME's.
    Input::InjectComposition("ni", 2);
    HandleSdlEvent(Key(SDL_KEYDOWN, SDLK_BACKSPACE));
    // Entry 0 is the arrow's repeat from before the composition and entry 1 the backspace, so the
    // flag belongs to the single press and not to the frame.
    ASSERT_EQ(Input::keyPresses().size(), 2u);
    EXPECT_TRUE(Input::keyPresses()[1].composing);
    EXPECT_FALSE(Input::keyPresses()[0].composing);
}

#if SDL_VERSION_ATLEAST(2, 0, 22)
// A composition longer than SDL_TEXTEDITING's buffer comes whole in the
// extended event, whose text the window layer frees after every handler.
TEST_F(SdlEvents, ALongCompositionArrivesWholeInTheExtendedEvent) {
    PrepareSdlInput();
    // SDL sends the extended event only while this hint is on; otherwise a long composition
    // arrives in pieces that fit the fixed buffer.
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, SDL_FALSE));
    std::string longText;
    for (int i = 0; i < 20; ++i) longText += "长"; // 60 bytes
    SDL_Event e{};
    e.type = SDL_TEXTEDITING_EXT;
    // Allocated by SDL's own allocator, because the event's text is released as SDL memory in
    // FreeSdlEvent.
    e.editExt.text = SDL_strdup(longText.c_str());
    // The cursor counts characters, not bytes: 20 is the end of this text although it is 60 bytes
    // long.
    e.editExt.start = 20;
    e.editExt.length = 0;
    EXPECT_TRUE(HandleSdlEvent(e));
    EXPECT_EQ(Input::compositionString(), longText);
    EXPECT_EQ(Input::compositionCursor(), 20);
    // Frees the text and clears the pointer, so the comparison after it can hold only if the input
    // layer copied the string.
    FreeSdlEvent(e);
    EXPECT_EQ(e.editExt.text, nullptr);
    EXPECT_EQ(Input::compositionString(), longText) << "the input layer keeps its own copy";
}
#endif

TEST_F(SdlEvents, MouseButtonsMotionAndWheel) {
    // SDL numbers the buttons left 1, middle 2, right 3, while the input layer has left 0, right
    // 1, middle 2. Right and middle therefore trade places, and subtracting one would not be
    // enough.
    HandleSdlEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 50));
    // On a screen 600 high, SDL's y of 50 from the top becomes 600 - 50 = 550 from the bottom.
    EXPECT_EQ(Input::mousePosition(), glm::vec2(100, 550)) << "y counts up from the bottom edge";
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    HandleSdlEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 50));
    EXPECT_TRUE(Input::GetMouseButtonUp(1));
    HandleSdlEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0));
    EXPECT_TRUE(Input::GetMouseButton(2));
    auto events = Input::TakePointerEvents();
    ASSERT_EQ(events.size(), 3u);
    // Mouse pointers have negative ids that follow the button, -1 - button: right (1) gives -2 and
    // middle (2) gives -3.
    EXPECT_EQ(events[0].pointerId, -2);
    EXPECT_EQ(events[1].kind, PointerEvent::Kind::Release);
    EXPECT_EQ(events[2].pointerId, -3);

    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 7;
    move.motion.y = 600;
    HandleSdlEvent(move);
    EXPECT_EQ(Input::mousePosition(), glm::vec2(7, 0));

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Only the precise field is set and the whole-step field stays 0, so the fractions must come
    // from here. The sum is 1.5 + 1.5 + 1 = 4, the last one being -1 with its sign turned.
    wheel.wheel.preciseY = 1.5f;
    HandleSdlEvent(wheel);
    HandleSdlEvent(wheel);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.preciseY = -1;
    HandleSdlEvent(wheel);
    EXPECT_EQ(Input::mouseScrollDelta(), glm::vec2(0, 4)) << "summed over the frame; flipped wheels turned back";
    Step();
    EXPECT_EQ(Input::mouseScrollDelta(), glm::vec2(0, 0));

    // SDL's mouse copies of touches: the finger events carry them already.
    HandleSdlEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID));
    // Taking this copy as well would make one touch act twice, as a finger and as a left click.
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::TakePointerEvents().empty());
}

TEST_F(SdlEvents, FingersMoveThroughTheirPhases) {
    HandleSdlEvent(Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
    HandleSdlEvent(Finger(SDL_FINGERDOWN, 9, 0, 1));
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    // 0.5 * 800 = 400 across, and (1 - 0.25) * 600 = 450 up from the bottom.
    EXPECT_EQ(Input::GetTouch(0).position, glm::vec2(400, 450));
    EXPECT_EQ(Input::GetTouch(1).position, glm::vec2(0, 0));
    Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    SDL_Event move = Finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f);
    // A quarter of the height downwards is 0.25 * 600 = 150 pixels, negative because the input
    // layer's y points up. It agrees with the position going from 450 to 300.
    move.tfinger.dy = 0.25f;
    HandleSdlEvent(move);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(0, -150));
    HandleSdlEvent(Finger(SDL_FINGERUP, 9, 0, 1));
    // A lifted finger keeps its place in the list for the rest of the frame, so its end can be
    // seen. The next Step removes it and leaves only finger 7.
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
    Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 7);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
}

TEST_F(SdlEvents, WindowSizeChangesTheScreen) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 1024;
    e.window.data2 = 640;
    EXPECT_TRUE(HandleSdlEvent(e));
    EXPECT_EQ(Screen::width(), 1024);
    EXPECT_EQ(Screen::height(), 640);
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 1024, 640)) << "the safe area follows an unset device";
    e.window.data1 = 0; // a minimised window reports nothing usable
    HandleSdlEvent(e);
    // The size never falls below one pixel: a reported width of 0 becomes 1.
    EXPECT_EQ(Screen::width(), 1);
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    EXPECT_FALSE(HandleSdlEvent(e)) << "left to the window layer";
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(HandleSdlEvent(quit));
}

// Writes down the focus and pause calls it receives, in order. The entry is added before the
// throw, so a pause is on record even though the call fails.
class AppEvents final : public Behaviour {
public:
    std::vector<std::string> seen;
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    void OnApplicationPause(bool p) override {
        seen.push_back(p ? "pause" : "resume");
        if (p) throw std::runtime_error("a behaviour that throws"); // the others still hear it
    }
};

TEST_F(SdlEvents, FocusAndMinimisingReachEveryBehaviour) {
    auto* a = GameObject::Create("a")->AddComponent<AppEvents>();
    auto* b = GameObject::Create("b")->AddComponent<AppEvents>();
    // Hiding and showing the window count as pause and resume, the same as minimising and
    // restoring it. Focus is reported separately.
    const std::pair<Uint8, const char*> rows[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, "blur"}, {SDL_WINDOWEVENT_FOCUS_GAINED, "focus"},
        {SDL_WINDOWEVENT_MINIMIZED, "pause"}, {SDL_WINDOWEVENT_RESTORED, "resume"},
        {SDL_WINDOWEVENT_HIDDEN, "pause"},    {SDL_WINDOWEVENT_SHOWN, "resume"},
    };
    std::vector<std::string> expected;
    for (auto [kind, name] : rows) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = kind;
        // The event counts as handled even when both behaviours throw, as they do on each pause.
        EXPECT_TRUE(HandleSdlEvent(e)) << name;
        expected.push_back(name);
    }
    EXPECT_EQ(a->seen, expected);
    // Both behaviours throw on a pause, so whichever is called first, the other's list is complete
    // only if the failure did not stop the round.
    EXPECT_EQ(b->seen, expected);
}

TEST_F(SdlEvents, AFingerOrATouchDeviceMeansTouchIsSupported) {
    // Starts from a known state, since whether touch is supported is remembered between events. A
    // single finger event sets it, and the Reset further down clears it again.
    Input::Reset();
    EXPECT_FALSE(Input::touchSupported());
    HandleSdlEvent(Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
    EXPECT_TRUE(Input::touchSupported());
    Input::Reset();
    EXPECT_FALSE(Input::touchSupported());
}

TEST_F(SdlEvents, AWindowReportsItsSizeAndItsDisplay) {
    // SDL chooses its video driver when the subsystem starts, so the variable has to be set before
    // the next call.
    setenv("SDL_VIDEODRIVER", "dummy", 1); // a window without a display server
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 320, 200, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_DisplayMode mode{};
    // The expected resolution is asked from SDL instead of being written down, since it depends on
    // the driver.
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    UpdateScreenFromSdlWindow(window);
    EXPECT_EQ(Screen::width(), 320);
    EXPECT_EQ(Screen::height(), 200);
    EXPECT_EQ(Screen::currentResolution(), (Resolution{mode.w, mode.h, mode.refresh_rate}));
    EXPECT_GT(Screen::dpi(), 0);
    UpdateScreenFromSdlWindow(nullptr); // no window: nothing changes
    EXPECT_EQ(Screen::width(), 320);
    // The window goes before the subsystem that owns its driver is shut down.
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
