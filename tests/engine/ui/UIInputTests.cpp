// Pointer and keyboard input through Engine::Input: clicks that the UI takes
// never reach the 3D scene, bubbling, combo selection, typing, slider drags,
// windows and their hooks.
#include "UITestSupport.h"
#include "engine/core/GameObject.h"
#include "engine/ui/DrawContext.h"

#include <SDL.h>

namespace UITest {
namespace {

// The tests work from these numbers, so changing one means changing the sums below. The title
// label covers the whole of ok and is therefore the object in front at the button's centre. The
// volume slider spreads 0 to 10 over 200 pixels, 20 pixels a step. The nick input's font size of
// 20 is repeated in the MeasureLine calls.
const char* kForm = R"({
  "name": "Form", "items": [
    {"name": "Form", "width": 400, "height": 300, "opaque": false, "children": [
      {"name": "ok", "kind": "button", "x": 50, "y": 50, "width": 100, "height": 40,
       "controllers": [{"name": "button", "pages": ["up", "down"]}],
       "children": [{"name": "title", "kind": "label", "width": 100, "height": 40}]},
      {"name": "radio", "kind": "button", "mode": "radio", "x": 200, "y": 50, "width": 40, "height": 40},
      {"name": "pick", "kind": "combobox", "x": 50, "y": 120, "width": 150, "height": 30,
       "items": ["一", "二", "三", "四"], "visibleItemCount": 3},
      {"name": "pin", "kind": "textinput", "x": 50, "y": 170, "width": 150, "height": 30, "restrict": "0-9",
       "maxLength": 4, "placeholder": "PIN"},
      {"name": "secret", "kind": "textinput", "x": 220, "y": 170, "width": 150, "height": 30, "password": true},
      {"name": "nick", "kind": "textinput", "x": 220, "y": 120, "width": 150, "height": 30, "fontSize": 20},
      {"name": "volume", "kind": "slider", "x": 50, "y": 230, "width": 200, "height": 20, "min": 0, "max": 10,
       "wholeNumbers": true}]}]})";

// Gives each test its own form under the root. A failed ASSERT in SetUp makes googletest skip the
// test body, so the bodies can use form without checking it.
class UIInputTest : public UIFixture {
protected:
    void SetUp() override {
        UIFixture::SetUp();
        ASSERT_NE(Load(kForm), nullptr);
        form = Make("Form", "Form");
        ASSERT_NE(form, nullptr);
        UIRoot::inst()->AddChild(form);
    }
    // The cast gives null when the child is of another type. The tests use the result unchecked,
    // so T has to match the kind given in kForm.
    template <class T>
    T* Get(const char* name) {
        return dynamic_cast<T*>(form->GetChild(name));
    }
    // Runs an editing script on the focused input within one frame: text as
    // typed, <key> a press, <key*n> a press held for n-1 repeats, <+key>
    // with shift held, <^key> with ctrl held, | a new frame.
    void Type(std::string_view script) {
        // The loop has no increment of its own: each branch moves i past what it consumed.
        for (size_t i = 0; i < script.size();) {
            // Ends the frame here, so what was injected before the bar is handled separately from
            // what follows it.
            if (script[i] == '|') {
                Step();
                ++i;
                continue;
            }
            if (script[i] != '<') {
                // A mark that isn't found gives npos, the largest size_t, so the minimum falls
                // back to the script's end. In "ab<left>c" the first run stops at 2 and injects
                // "ab". Text can't contain '<' or '|' itself.
                size_t end = std::min({script.find('<', i), script.find('|', i), script.size()});
                Engine::Input::InjectText(script.substr(i, end - i));
                i = end;
                continue;
            }
            // Every '<' in a script needs its closing '>', as the result of the search is used
            // unchecked.
            size_t close = script.find('>', i);
            std::string key(script.substr(i + 1, close - i - 1));
            int times = 1;
            // Splits the count off before the modifier is looked at: "+left*2" becomes times 2 and
            // key "+left". The number is read first, because resize cuts it away.
            if (size_t star = key.find('*'); star != std::string::npos)
                times = std::stoi(key.substr(star + 1)), key.resize(star);
            const char* modifier = key[0] == '+' ? "left shift" : key[0] == '^' ? "left ctrl" : nullptr;
            // The mark is erased so that the bare key name is injected next. The modifier goes
            // down before the key and comes up after it, so it covers this one token and the next
            // key is plain again.
            if (modifier) key.erase(0, 1), Engine::Input::InjectKey(modifier, true);
            Engine::Input::InjectKey(key, true);
            // The press counts as the first of the n, so "left*3" is one press and two repeats,
            // which moves the caret three times.
            for (int r = 1; r < times; ++r) Engine::Input::InjectKeyRepeat(key);
            Engine::Input::InjectKey(key, false);
            if (modifier) Engine::Input::InjectKey(modifier, false);
            i = close + 1;
        }
        // Runs the frame that handles whatever is still queued, so callers can check the result as
        // soon as Type returns.
        Step();
    }
    // The fixture holds its own reference, so the form can still be asked isDisposed() after a
    // handler has disposed it and the root has let it go.
    std::shared_ptr<UIComponent> form;
};

// Checks both sides of the division between UI and scene: the same click trigger stays silent
// under the button and fires once the box is moved clear of it.
TEST_F(UIInputTest, AClickOnAButtonReachesItAndNotTheSceneBehind) {
    // A box right behind the button, seen by a straight-on camera.
    Engine::EventSystem::SetPointerRayProvider([](Engine::Vector2 p) {
        return std::optional<Engine::Ray>(Engine::Ray({p.x / 100, p.y / 100, -10}, {0, 0, 1}));
    });
    auto* ok = Get<UIButton>("ok");
    Engine::Vector2 centre = CentreOf(ok);
    auto* go = Engine::GameObject::Create("behind");
    go->transform()->SetPosition({centre.x / 100, centre.y / 100, 0});
    go->AddComponent<Engine::BoxCollider>();
    int sceneClicks = 0;
    go->AddComponent<Engine::PointerClickTrigger>()->onClick = [&](const Engine::PointerEventData&) { ++sceneClicks; };

    std::vector<std::string> heard;
    ok->onTouchBegin.Add([&](EventContext&) { heard.push_back("begin"); });
    ok->onTouchEnd.Add([&](EventContext&) { heard.push_back("end"); });
    ok->onClick.Add([&](EventContext& e) {
        heard.push_back("click " + e.initiator->name);
        // The sender is the object whose listener is running, while the initiator is where the
        // event started. Here they differ, since the title label is hit and the button hears the
        // event on its way up.
        EXPECT_EQ(e.sender, ok);
    });
    form->onClick.Add([&](EventContext& e) { heard.push_back("bubbled to form from " + e.initiator->name); });
    Press(centre);
    EXPECT_TRUE(Stage::isTouchOnUI());
    // Read between press and release, because the controller shows "down" just while the button is
    // held.
    EXPECT_EQ(ok->GetController("button")->selectedPage(), "down");
    Release(centre);
    EXPECT_EQ(ok->GetController("button")->selectedPage(), "up");
    EXPECT_EQ(heard, (std::vector<std::string>{"begin", "end", "click title", "bubbled to form from title"}))
        << "the click starts on the front-most object (the title label) and bubbles";
    EXPECT_EQ(sceneClicks, 0) << "the pointer the UI took never reaches the 3D click";

    // The same box away from the UI takes the click (the form itself is not opaque).
    go->transform()->SetPosition({10, 6, 0});
    Click(Engine::Vector2{1000, 600});
    EXPECT_FALSE(Stage::isTouchOnUI());
    EXPECT_EQ(sceneClicks, 1);

    // Stopping propagation keeps the event below.
    heard.clear();
    // Set replaces the listener added earlier, so "click title" is gone from the expected list.
    // The form's own listener is still attached, and its silence is what shows that the event
    // stopped at the button.
    ok->onClick.Set([&](EventContext& e) {
        e.StopPropagation();
        heard.push_back("stopped");
    });
    Click(ok);
    EXPECT_EQ(heard, (std::vector<std::string>{"begin", "end", "stopped"}));

    // A press on the button that is released elsewhere is no click.
    heard.clear();
    Press(centre);
    // The end event still goes to the button that took the press, although the pointer is no
    // longer over it. A click needs the release to be over it as well.
    Release(Engine::Vector2{1000, 600});
    EXPECT_EQ(heard, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(UIInputTest, CheckAndRadioButtonsAndDisposingInsideAHandler) {
    auto* radio = Get<UIButton>("radio");
    int changed = 0;
    radio->onChanged.Add([&](EventContext&) { ++changed; });
    Click(radio);
    // The second click finds the button already selected: it stays on and raises no further
    // onChanged.
    Click(radio);
    EXPECT_TRUE(radio->selected());
    EXPECT_EQ(changed, 1) << "a radio button only turns on";

    // A handler that disposes the whole form leaves the stage consistent.
    auto* ok = Get<UIButton>("ok");
    // The form goes away while the click is still being delivered to its own child, so the
    // dispatch has to cope with its target and that target's parent being disposed under it.
    ok->onClick.Add([&](EventContext&) { form->Dispose(); });
    Click(ok);
    EXPECT_TRUE(form->isDisposed());
    EXPECT_EQ(UIRoot::inst()->numChildren(), 0);
    // One more click after the disposal makes the stage look for a target again. Nothing is
    // expected of it except that it gets through.
    Click(Engine::Vector2{100, 100});
}

TEST_F(UIInputTest, AComboBoxOpensItsListAndSelectsARow) {
    auto* pick = Get<UIComboBox>("pick");
    EXPECT_EQ(pick->selectedIndex(), 0) << "items given select the first";
    std::vector<int> changes;
    // Added after the initial selection of index 0, so the list holds just the changes made by the
    // clicks below.
    pick->onChanged.Add([&](EventContext&) { changes.push_back(pick->selectedIndex()); });
    Click(pick);
    UIList* list = pick->dropdown();
    // The two ASSERTs stop the test before list is dereferenced if the click opened nothing.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(UIRoot::inst()->popup(), list);
    EXPECT_FLOAT_EQ(list->height, 3 * list->itemHeight()) << "visibleItemCount rows tall";
    EXPECT_EQ(list->numChildren(), 3) << "only the visible rows are made";
    // Index 2 is the last of the three visible rows, so it has an item to click without any
    // scrolling.
    Click(list->ItemOf(2));
    EXPECT_EQ(pick->selectedIndex(), 2);
    EXPECT_EQ(pick->text(), "三");
    EXPECT_EQ(UIRoot::inst()->popup(), nullptr) << "choosing closes the list";
    // Open it again and press outside: it closes and nothing changes.
    Click(pick);
    ASSERT_NE(UIRoot::inst()->popup(), nullptr);
    // A press outside the open list dismisses it without raising onChanged, so changes still holds
    // the single 2 from the first round.
    Click(Engine::Vector2{1200, 50});
    EXPECT_EQ(UIRoot::inst()->popup(), nullptr);
    EXPECT_EQ(changes, std::vector<int>{2});
}

TEST_F(UIInputTest, TypingReachesTheFocusedInputThroughItsRestriction) {
    auto* pin = Get<UITextInput>("pin");
    auto* secret = Get<UITextInput>("secret");
    std::vector<std::string> seen;
    pin->onFocusIn.Add([&](EventContext&) { seen.push_back("in"); });
    pin->onFocusOut.Add([&](EventContext&) { seen.push_back("out"); });
    pin->onChanged.Add([&](EventContext&) { seen.push_back(pin->text()); });
    Engine::Input::InjectText("9");
    Step();
    EXPECT_EQ(pin->text(), "") << "no focus, no text";
    Click(pin);
    EXPECT_TRUE(pin->focused());
    // Of these characters 1, 2 and the plain 3 pass. The full-width digit is a different code
    // point from '3' and falls outside the range. The whole text arrives as one change, so seen
    // gets "123" once.
    Engine::Input::InjectText("1a2-３3\x07");
    Step();
    EXPECT_EQ(pin->text(), "123") << "characters outside 0-9 (and control bytes) are dropped";
    // Three characters are already there, so just the 4 fits. The text is cut to the room left and
    // not refused as a whole.
    Engine::Input::InjectText("4567");
    Step();
    EXPECT_EQ(pin->text(), "1234") << "maxLength 4";
    Engine::Input::InjectKey("backspace", true);
    Step();
    Engine::Input::InjectKey("backspace", false);
    EXPECT_EQ(pin->text(), "123");
    // Focusing the other input takes the focus from pin, which is where the "out" at the end of
    // seen comes from.
    Click(secret);
    Engine::Input::InjectText("密码x");
    Step();
    EXPECT_EQ(secret->text(), "密码x");
    secret->DeleteBack();
    EXPECT_EQ(secret->text(), "密码") << "backspace removes a whole code point";
    EXPECT_EQ(seen, (std::vector<std::string>{"in", "123", "1234", "123", "out"}));
}

TEST_F(UIInputTest, TheImeCompositionShowsInTheFocusedInputUntilCommitted) {
    auto* nick = Get<UITextInput>("nick");
    nick->SetText("ab");
    std::vector<std::string> changes;
    nick->onChanged.Add([&](EventContext&) { changes.push_back(nick->text()); });
    Click(nick);
    ASSERT_TRUE(nick->focused());
    // The click at the centre of the 150 pixel wide field falls to the right of the short text and
    // puts the caret at its end. One step back leaves it at byte 1.
    nick->MoveCaret(-1); // between a and b
    // The second argument is the cursor inside the composition: 1 puts it between n and i, which
    // is why the caret is expected at a + n further down.
    Engine::Input::InjectComposition("ni", 1);
    // Both keys arrive in the same frame as the composition. Were they handled as ordinary keys,
    // the backspace would delete the "a".
    Engine::Input::InjectKey("backspace", true);
    Engine::Input::InjectKey("return", true);
    Step();
    Engine::Input::InjectKey("backspace", false);
    Engine::Input::InjectKey("return", false);
    EXPECT_EQ(nick->text(), "ab") << "keys the IME takes while composing leave the text alone";
    EXPECT_TRUE(nick->focused());

    // Drawn at the caret: a, n, i, b, the composition's underline and the caret at the IME's cursor.
    FontAtlas* atlas = FontAtlas::Get();
    float a = DrawContext::MeasureLine(*atlas, "a", 20, 1).width,
          n = DrawContext::MeasureLine(*atlas, "n", 20, 1).width;
    float i = DrawContext::MeasureLine(*atlas, "i", 20, 1).width;
    float gx = 0, gy = 0;
    nick->LocalToGlobal(0, 0, gx, gy);
    DrawList list;
    Stage::BuildDrawList(list);
    std::vector<const DrawVertex*> inside;
    // Each quad has four vertices, and its first one decides whether it belongs to nick. The test
    // looks at x alone, and the secret input lies in the same columns, so that input has to be
    // empty for the count to hold.
    for (size_t q = 0; q < size_t(list.quadCount()); ++q)
        if (list.vertices[q * 4].x >= gx && list.vertices[q * 4].x < gx + nick->width)
            inside.push_back(&list.vertices[q * 4]);
    // Four glyphs come first, then the underline, then the caret. The indexes below depend on this
    // order, and the ASSERT keeps them within the vector.
    ASSERT_EQ(inside.size(), 4u + 2u);
    // The pixel of slack allows for a glyph whose quad begins slightly left of its pen position.
    EXPECT_GE(inside[3][0].x, gx + a + n + i - 1) << "the text after the caret makes room for the composition";
    const DrawVertex* underline = inside[4];
    EXPECT_FLOAT_EQ(underline[0].x, gx + a);
    // Vertices 0 and 2 are opposite corners of a quad, so their difference gives its width here
    // and its height on the next check.
    EXPECT_FLOAT_EQ(underline[2].x - underline[0].x, n + i) << "under the composition only";
    EXPECT_FLOAT_EQ(underline[2].y - underline[0].y, 1);
    const DrawVertex* caret = inside[5];
    EXPECT_FLOAT_EQ(caret[0].x, gx + a + n) << "the caret stands at the IME's cursor";
    Engine::TextInputRect rect;
    ASSERT_TRUE(Engine::Input::textInputRect(rect));
    EXPECT_EQ(rect.x, int(gx + a + n)) << "the IME is told where the caret is";
    EXPECT_GE(rect.y, int(gy));
    EXPECT_LE(rect.y + rect.h, int(gy + nick->height) + 1);

    Engine::Input::InjectText("你");
    Step();
    EXPECT_EQ(nick->text(), "a你b");
    // The caret is counted in bytes: "a" takes one and the Chinese character three, so it stands
    // at 4.
    EXPECT_EQ(nick->caret(), std::string("a你").size()) << "the commit goes in at the caret";
    EXPECT_EQ(Engine::Input::compositionString(), "");
    EXPECT_EQ(changes, std::vector<std::string>{"a你b"}) << "only the commit changes the text";
    // A composition left over shows in no input once the focus is gone.
    Engine::Input::InjectComposition("x", 1);
    // Clicking an empty spot takes the focus away from nick while the composition "x" is still
    // pending.
    Click(Engine::Vector2{1200, 50});
    float typed = DrawContext::MeasureLine(*atlas, "a你b", 20, 1).width;
    Stage::BuildDrawList(list);
    // With the focus gone, no quad may start inside nick's box to the right of where the plain
    // text ends. This time y is checked too, so other controls in the same columns don't count.
    for (size_t q = 0; q < size_t(list.quadCount()); ++q)
        EXPECT_FALSE(list.vertices[q * 4].x >= gx + typed && list.vertices[q * 4].x < gx + nick->width &&
                     list.vertices[q * 4].y >= gy && list.vertices[q * 4].y < gy + nick->height);
}

// Runs each script on a cleared input and checks text, caret and number of change events together,
// since an edit can produce the right text and still leave the caret wrong or raise one event too
// many.
TEST_F(UIInputTest, EditingMovesTheCaretAndEditsAtIt) {
    struct Case {
        const char* input;
        const char* script;
        std::string text;
        size_t caret; // bytes
        int changes;
    };
    // A run of text counts as one change, and so does text that replaces a selection; moves and
    // refused input count as none. Take "1234<home>5<delete>6": the 5 is refused because the input
    // is full, delete removes the 1, and the 6 then fits at the front. That gives "6234", caret 1
    // and three changes: the first run, the delete and the 6.
    const Case cases[] = {
        {"nick", "abc<left><left>X", "aXbc", 2, 2},
        {"nick", "abc<home>0<end>9", "0abc9", 5, 3},
        {"nick", "abc<left><backspace>", "ac", 1, 2},
        {"nick", "abc<home><delete><end><delete>", "bc", 2, 2},
        {"nick", "ab<left>|c", "acb", 2, 2},
        {"nick", "ab<left>c", "acb", 2, 2},                       // text after a key in the same frame goes after it
        {"nick", "abc<left*3>X", "Xabc", 1, 2},                   // a held key repeats
        {"nick", "abc<left*9><backspace><right*9>", "abc", 3, 1}, // clamped at both ends
        {"nick", "你好世界<left><left><backspace>", "你世界", 3, 2},
        {"nick", "你好世界<home><right><delete><right>", "你世界", 6, 2},
        {"nick", "你好<left>\n\t<backspace*5>z", "z好", 1, 3}, // control characters dropped; repeats delete
        {"pin", "12<home>a3", "312", 1, 2},
        {"pin", "12<left>345", "1342", 3, 2}, // maxLength 4 counts the whole text
        {"pin", "1234<home>5<delete>6", "6234", 1, 3},
        {"secret", "密码x<left><backspace>", "密x", 3, 2},
        // Shift moves select; typing, deleting and moving act on the selection.
        {"nick", "abcd<+left><+left>X", "abX", 3, 2},
        {"nick", "abcd<+home><backspace>", "", 0, 2},
        {"nick", "abcd<left><+left*2><delete>", "ad", 1, 2},
        {"nick", "abcd<^a>z", "z", 1, 2},
        {"nick", "abcd<+left*2><left>", "abcd", 2, 1}, // a move collapses it to its side
        {"nick", "abcd<+left*2><right>", "abcd", 4, 1},
        {"nick", "你好世界<+left*2>们", "你好们", 9, 2},
        {"pin", "1234<+left>5", "1235", 4, 2},           // the selection's characters leave room
        {"pin", "1234<+left>a<backspace>", "123", 3, 2}, // a refused character keeps the selection
        {"secret", "密码x<^a><backspace>", "", 0, 2},
    };
    for (const Case& c : cases) {
        auto* in = Get<UITextInput>(c.input);
        // Clears what the last case left. This and the click come before the listener is added, so
        // neither is counted as a change.
        in->SetText("");
        Click(in);
        ASSERT_TRUE(in->focused()) << c.script;
        int changes = 0;
        int id = in->onChanged.Add([&](EventContext&) { ++changes; });
        Type(c.script);
        EXPECT_EQ(in->text(), c.text) << c.input << ": " << c.script;
        EXPECT_EQ(in->caret(), c.caret) << c.input << ": " << c.script;
        EXPECT_EQ(changes, c.changes) << c.input << ": " << c.script << " (one event per change)";
        // The listener refers to this pass's own counter, so it has to be removed before the pass
        // ends. The next case on the same input would otherwise call it again.
        in->onChanged.Remove(id);
    }
    // The focused input shows its selection behind the text.
    auto* nick = Get<UITextInput>("nick");
    Click(nick);
    nick->SetText("abcd");
    // The caret goes from 4 to 3, and the two shifted steps take it on to 1, which selects "bc".
    Type("<left><+left*2>");
    FontAtlas* atlas = FontAtlas::Get();
    float gx = 0, gy = 0;
    // Converts the point just after "a", so gx is where the highlight has to begin.
    nick->LocalToGlobal(DrawContext::MeasureLine(*atlas, "a", 20, 1).width, 0, gx, gy);
    DrawList list;
    Stage::BuildDrawList(list);
    int shaded = 0;
    for (size_t q = 0; q < size_t(list.quadCount()); ++q)
        if (const DrawVertex* v = &list.vertices[q * 4]; v[0].rgba == 0x3D8BFF66) {
            ++shaded;
            EXPECT_FLOAT_EQ(v[0].x, gx);
            EXPECT_FLOAT_EQ(v[2].x - v[0].x, DrawContext::MeasureLine(*atlas, "bc", 20, 1).width);
        }
    EXPECT_EQ(shaded, 1);

    // SetText puts the caret at the end and selects nothing; scripts' InsertText goes in at the caret.
    nick->SetText("好的");
    // Six bytes, as both characters take three. Equal selection ends mean that nothing is
    // selected.
    EXPECT_EQ(nick->caret(), std::string("好的").size());
    EXPECT_EQ(nick->selectionStart(), nick->selectionEnd());
    nick->MoveCaretToStart();
    nick->InsertText("很");
    EXPECT_EQ(nick->text(), "很好的");
}

TEST_F(UIInputTest, AChangedHandlerThatTakesTheFocusStopsTheEditing) {
    auto* nick = Get<UITextInput>("nick");
    auto* pin = Get<UITextInput>("pin");
    // Runs while the script's frame is still being handled: the "a" raises the change, and the
    // left key and the "b" are still waiting behind it. They must be dropped, not carried over to
    // the newly focused input.
    nick->onChanged.Add([&](EventContext&) { UIRoot::inst()->SetFocus(pin); });
    Click(nick);
    Type("a<left>b");
    EXPECT_EQ(nick->text(), "a");
    EXPECT_EQ(pin->text(), "") << "what came after the change is not the other input's";
    EXPECT_TRUE(pin->focused());
}

TEST_F(UIInputTest, APressPutsTheCaretAtTheNearestCharacterBoundary) {
    FontAtlas* atlas = FontAtlas::Get();
    // Measures with the same atlas the UI draws with, so the positions below follow the font's
    // real widths and not fixed pixel numbers.
    auto width = [&](std::string_view s, float size) { return DrawContext::MeasureLine(*atlas, s, size, 1).width; };
    struct Case {
        const char* input;
        const char* text;
        float x; // local
        size_t caret;
    };
    // Must use the size the secret input is drawn at. Its entry in kForm sets no fontSize, so this
    // relies on 24 being what it gets.
    const float star = width("*", 24);
    // The boundary changes over at the middle of a character: 0.4 of the way into "c" gives caret
    // 2 and 0.6 gives 3. A press beyond the text, such as x = 149 in the 150 pixel field, goes to
    // the end. Carets are byte offsets into the real text, so two masked characters make 6.
    const Case cases[] = {
        {"nick", "abcdef", width("ab", 20) + width("c", 20) * 0.4f, 2},
        {"nick", "abcdef", width("ab", 20) + width("c", 20) * 0.6f, 3},
        {"nick", "abcdef", 1, 0},
        {"nick", "abcdef", 149, 6},
        {"nick", "你好世界", width("你", 20) + 2, 3},
        {"secret", "密码x", star * 2 + star * 0.3f, 6}, // through the mask: one '*' per character
    };
    for (const Case& c : cases) {
        auto* in = Get<UITextInput>(c.input);
        in->SetText(c.text);
        UIRoot::inst()->SetFocus(nullptr); // a press on an unfocused input places the caret too
        float gx = 0, gy = 0;
        in->LocalToGlobal(c.x, in->height / 2, gx, gy);
        Click(ScreenOf(gx, gy));
        EXPECT_TRUE(in->focused());
        EXPECT_EQ(in->caret(), c.caret) << c.text << " at " << c.x;
    }
    // The caret drawn and handed to the IME stands at the boundary, through the mask too.
    auto* secret = Get<UITextInput>("secret");
    float cx = 0, cy = 0, cw = 0, ch = 0;
    secret->CaretRect(1, cx, cy, cw, ch);
    // Relies on what the last case above left behind: the secret input with its caret after two
    // characters, drawn as two stars.
    EXPECT_FLOAT_EQ(cx, star * 2);
}

// Ctrl+V and Shift+Insert paste the window's clipboard at the caret, through
// SDL's dummy video driver (its clipboard lives in the process).
TEST_F(UIInputTest, PastingPutsTheClipboardsTextAtTheCaretFilteredAsTyped) {
    // SDL reads this variable when the video subsystem starts, so it has to be set before the next
    // line.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A failed ASSERT returns from the test at once, and the destructor still shuts SDL down. The
    // window is created with the struct, so SDL's video has to be running by then.
    struct Video { // gone whatever the test's outcome
        SDL_Window* w = SDL_CreateWindow("clipboard", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ~Video() {
            if (w) SDL_DestroyWindow(w);
            SDL_Quit();
        }
    } video;
    ASSERT_NE(video.w, nullptr) << SDL_GetError();
    auto* nick = Get<UITextInput>("nick");
    auto* pin = Get<UITextInput>("pin");
    int changes = 0;
    nick->onChanged.Add([&](EventContext&) { ++changes; });
    ASSERT_EQ(SDL_SetClipboardText("x\r\ny 你"), 0) << SDL_GetError();
    nick->SetText("ab");
    Click(nick);
    // The caret ends up between a and b, so a paste that went to the end of the text would show.
    Type("<end><left>");
    // Held by hand around Type, so the modifier stays down across the whole frame in which the key
    // is handled. The <^key> form would release it within that frame.
    Engine::Input::InjectKey("left ctrl", true);
    Type("<v>");
    Engine::Input::InjectKey("left ctrl", false);
    EXPECT_EQ(nick->text(), "axy 你b") << "the line break dropped";
    EXPECT_EQ(changes, 1) << "one paste, one change";
    Engine::Input::InjectKey("left shift", true);
    // The first paste left the caret after its own text, so this one goes in just before the "b".
    Type("<insert>");
    Engine::Input::InjectKey("left shift", false);
    EXPECT_EQ(nick->text(), "axy 你xy 你b");
    Type("<v>");
    EXPECT_EQ(nick->text(), "axy 你xy 你b") << "v alone pastes nothing";

    // The line break and the letters are filtered out, which leaves 12345, and maxLength then cuts
    // that to 1234. The right ctrl key is used here to cover both sides of the keyboard.
    ASSERT_EQ(SDL_SetClipboardText("1\n2ab345"), 0);
    Click(pin);
    Engine::Input::InjectKey("right ctrl", true);
    Type("<v>");
    Engine::Input::InjectKey("right ctrl", false);
    EXPECT_EQ(pin->text(), "1234") << "restrict and maxLength hold for pasted text";

    // Ctrl+C copies the selection, Ctrl+X cuts it; a password is never copied.
    auto* secret = Get<UITextInput>("secret");
    // SDL hands out a copy that the caller has to release with SDL_free, so the text is moved into
    // a string first. Null becomes an empty string.
    auto clipboard = [] {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    };
    nick->SetText("hello 世界");
    Click(nick);
    Type("<end><+left*2><^c>");
    EXPECT_EQ(clipboard(), "世界");
    EXPECT_EQ(nick->text(), "hello 世界");
    // The copy left the selection in place. Shift with home moves its near end to the start while
    // the far end stays after the last character, so the cut takes the whole line.
    Type("<+home><^x>");
    EXPECT_EQ(clipboard(), "hello 世界");
    EXPECT_EQ(nick->text(), "");
    Type("<^v><^v>");
    EXPECT_EQ(nick->text(), "hello 世界hello 世界");
    secret->SetText("hunter2");
    Click(secret);
    // Copy and cut are both refused. The cut must not delete either, because the text would then
    // be lost without having reached the clipboard.
    Type("<^a><^c><^x>");
    EXPECT_EQ(clipboard(), "hello 世界") << "a password stays out of the clipboard";
    EXPECT_EQ(secret->text(), "hunter2");

    // The exchange leaves null in video.w, so the destructor doesn't destroy the window a second
    // time.
    SDL_DestroyWindow(std::exchange(video.w, nullptr));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    Click(nick);
    Type("<^a><^x>");
    EXPECT_EQ(nick->text(), "hello 世界hello 世界") << "no clipboard to take it: the cut deletes nothing";
    pin->SetText("");
    Click(pin);
    Type("<^v>");
    EXPECT_EQ(pin->text(), "") << "no window, no clipboard: nothing pasted";
}

TEST_F(UIInputTest, ASliderFollowsThePointer) {
    auto* volume = Get<UISlider>("volume");
    std::vector<double> values;
    volume->onChanged.Add([&](EventContext&) { values.push_back(volume->value()); });
    float gx = 0, gy = 0;
    volume->LocalToGlobal(0, 10, gx, gy);
    // 40 of 200 pixels is 20% of the range, which gives 2. The move to 150 is 75%, or 7.5, and
    // wholeNumbers rounds it to 8. The release at the last position adds no further value.
    Press(ScreenOf(gx + 40, gy)); // 20%
    MoveTo(ScreenOf(gx + 150, gy));
    MoveTo(ScreenOf(gx + 500, gy)); // past the end: clamped
    Release(ScreenOf(gx + 500, gy));
    EXPECT_EQ(values, (std::vector<double>{2, 8, 10}));
    EXPECT_FLOAT_EQ(volume->percent(), 1.0f);
}

// Five rows of 40 pixels make 200 pixels of content in a view 100 high, so the pane can scroll by
// 100 at most. The buttons a and b stand clear of the rows and serve as independent targets for
// other fingers.
const char* kPane = R"({
  "name": "Pane", "items": [
    {"name": "Row", "kind": "button", "width": 200, "height": 40,
     "controllers": [{"name": "button", "pages": ["up", "down"]}]},
    {"name": "Pane", "width": 600, "height": 300, "opaque": false, "children": [
      {"name": "rows", "overflow": "scroll", "x": 0, "y": 0, "width": 200, "height": 100, "children": [
        {"name": "r0", "src": "Row", "y": 0}, {"name": "r1", "src": "Row", "y": 40},
        {"name": "r2", "src": "Row", "y": 80}, {"name": "r3", "src": "Row", "y": 120},
        {"name": "r4", "src": "Row", "y": 160}]},
      {"name": "a", "kind": "button", "x": 300, "y": 0, "width": 100, "height": 100},
      {"name": "b", "kind": "button", "x": 450, "y": 0, "width": 100, "height": 100}]}]})";

// Records what each row and button hears as "event name pointer" in one shared list, so a test can
// compare the order of events across objects and pointers at once.
class UIPointerTest : public UIFixture {
protected:
    void SetUp() override {
        UIFixture::SetUp();
        ASSERT_NE(Load(kPane), nullptr);
        pane = Make("Pane", "Pane");
        ASSERT_NE(pane, nullptr);
        pane->SetXY(100, 100);
        UIRoot::inst()->AddChild(pane);
        rows = dynamic_cast<UIComponent*>(pane->GetChild("rows"));
        ASSERT_TRUE(rows && rows->scrollPane());
        for (const char* n : {"a", "b"}) Listen(pane->GetChild(n));
        for (int i = 0; i < rows->numChildren(); ++i) Listen(rows->GetChildAt(i));
    }
    void Listen(UIObject* o) {
        // Builds one listener per event. The inner lambda copies what, which points to a string
        // literal and so stays valid for as long as the listener does.
        auto note = [this, o](const char* what) {
            return [this, o, what](EventContext& e) {
                heard.push_back(std::string(what) + " " + o->name + " " + std::to_string(e.pointerId));
            };
        };
        o->onTouchBegin.Add(note("begin"));
        o->onTouchMove.Add(note("move"));
        o->onTouchEnd.Add(note("end"));
        o->onClick.Add(note("click"));
    }
    static Engine::Touch Finger(int id, Engine::Vector2 at, Engine::TouchPhase phase) {
        Engine::Touch t;
        t.fingerId = id, t.position = at, t.phase = phase;
        return t;
    }
    std::shared_ptr<UIComponent> pane;
    // A plain pointer into the tree that pane keeps alive.
    UIComponent* rows = nullptr;
    std::vector<std::string> heard;
};

TEST_F(UIPointerTest, DraggingAScrollPaneScrollsItAndCancelsTheClick) {
    auto* r0 = dynamic_cast<UIButton*>(rows->GetChild("r0"));
    Engine::Vector2 at = CentreOf(r0);
    Press(at);
    // Sent on to the row as a normal move: it is the one "move r0" in the list below, and the
    // press stays with the row.
    MoveTo({at.x, at.y + 4}); // a jitter under the threshold is an ordinary move
    EXPECT_FLOAT_EQ(rows->scrollPane()->posY(), 0);
    EXPECT_EQ(r0->GetController("button")->selectedPage(), "down");
    // Screen y grows upwards, so adding 30 moves the pointer up and brings content from further
    // down into view. Once the pane takes over, the row gets its end event straight away, which is
    // why the release later sends nothing.
    MoveTo({at.x, at.y + 30}); // the finger goes up the screen: the content follows it
    EXPECT_FLOAT_EQ(rows->scrollPane()->posY(), 30);
    EXPECT_EQ(r0->GetController("button")->selectedPage(), "up") << "the scroll took the press";
    // The content is 200 high and the view 100, so the position stops at 100 however far the
    // pointer goes.
    MoveTo({at.x, at.y + 500});
    EXPECT_FLOAT_EQ(rows->scrollPane()->posY(), 100) << "clamped to the content";
    Release({at.x, at.y + 500});
    EXPECT_EQ(heard, (std::vector<std::string>{"begin r0 -1", "move r0 -1", "end r0 -1"}))
        << "no click after a drag, and no second end";
    EXPECT_EQ(UIRoot::inst()->pressedBy(-1), nullptr);

    // A press that stays put is a click on the row now under it.
    heard.clear();
    // Row r3 starts at 120, below the 100 pixel view, and can be clicked now because the scroll of
    // 100 has brought it up to 20.
    auto* r3 = rows->GetChild("r3");
    Click(CentreOf(r3));
    EXPECT_EQ(heard, (std::vector<std::string>{"begin r3 -1", "end r3 -1", "click r3 -1"}));

    // A pane whose content fits does not drag: the press stays the row's.
    rows->SetSize(200, 400);
    rows->scrollPane()->SetPos(0, 0);
    heard.clear();
    at = CentreOf(r0);
    Press(at);
    // The rows are 40 high, so 30 from the centre is 10 past the edge. The row still gets the move
    // and the end, because it holds the press.
    MoveTo({at.x, at.y + 30});
    Release({at.x, at.y + 30});
    EXPECT_EQ(heard, (std::vector<std::string>{"begin r0 -1", "move r0 -1", "end r0 -1"}))
        << "released outside the row: no click either";
    EXPECT_FLOAT_EQ(rows->scrollPane()->posY(), 0);
}

// Presses are kept per finger id, so what one finger does must not end or redirect another's
// press. Each Step closes a frame, and two touches injected before the same Step are handled in
// the order they came.
TEST_F(UIPointerTest, EachFingerIsItsOwnPointer) {
    using Engine::TouchPhase;
    Engine::Vector2 a = CentreOf(pane->GetChild("a")), b = CentreOf(pane->GetChild("b"));
    Engine::Input::InjectTouch(Finger(1, a, TouchPhase::Began));
    Step();
    Engine::Input::InjectTouch(Finger(2, b, TouchPhase::Began));
    Step();
    Engine::Input::InjectTouch(Finger(1, {a.x + 3, a.y}, TouchPhase::Moved));
    Engine::Input::InjectTouch(Finger(2, b, TouchPhase::Ended));
    Step();
    EXPECT_EQ(UIRoot::inst()->pressedBy(1), pane->GetChild("a")) << "finger 1 still holds a";
    EXPECT_EQ(UIRoot::inst()->pressedBy(2), nullptr);
    // Finger 1 pressed a, so a gets the end event even though the finger is over b by then.
    Engine::Input::InjectTouch(Finger(1, b, TouchPhase::Ended)); // let go over b: no click on either
    Step();
    Engine::Input::InjectTouch(Finger(3, b, TouchPhase::Began));
    Step();
    Engine::Input::InjectTouch(Finger(3, b, TouchPhase::Ended));
    Step();
    EXPECT_EQ(heard, (std::vector<std::string>{"begin a 1", "begin b 2", "move a 1", "end b 2", "click b 2", "end a 1",
                                               "begin b 3", "end b 3", "click b 3"}));
    // Lets a frame pass without any touch before the stage is asked about it.
    Step();
    EXPECT_FALSE(Stage::isTouchOnUI()) << "no finger is down";

    // Two fingers dragging the pane: each keeps its own press, the first one scrolls.
    heard.clear();
    Engine::Vector2 r = CentreOf(rows->GetChild("r1"));
    Engine::Input::InjectTouch(Finger(4, r, TouchPhase::Began));
    Engine::Input::InjectTouch(Finger(5, a, TouchPhase::Began));
    Step();
    // This move passes the drag threshold, so the pane takes finger 4's press and r1 hears its end
    // here, not at the release. Finger 5 is untouched by that and still completes its click on a.
    Engine::Input::InjectTouch(Finger(4, {r.x, r.y + 40}, TouchPhase::Moved));
    Step();
    EXPECT_FLOAT_EQ(rows->scrollPane()->posY(), 40);
    Engine::Input::InjectTouch(Finger(5, a, TouchPhase::Ended));
    Engine::Input::InjectTouch(Finger(4, {r.x, r.y + 40}, TouchPhase::Ended));
    Step();
    EXPECT_EQ(heard, (std::vector<std::string>{"begin r1 4", "begin a 5", "end r1 4", "end a 5", "click a 5"}));
}

// Records the order in which Window calls its hooks. The calls pointer has to be set before the
// first Show, since the hooks use it unchecked.
struct HookWindow : Window {
    std::vector<std::string>* calls = nullptr;
    bool animateHide = false;
    void OnInit() override { calls->push_back("init"); }
    void DoShowAnimation() override {
        calls->push_back("show");
        // The base version is what carries the show through to OnShown, so it has to be called for
        // "shown" to follow.
        Window::DoShowAnimation();
    }
    void DoHideAnimation() override {
        calls->push_back("hide");
        // With animateHide set the base version is skipped and the window stays up, as it would
        // during an animation still running, until HideImmediately is called.
        if (!animateHide) Window::DoHideAnimation();
    }
    void OnShown() override {
        calls->push_back("shown");
        // Thrown after the call has been recorded, so the list shows that the hook ran while the
        // test checks that the window survives the exception.
        throw std::runtime_error("hook fails on purpose");
    }
    void OnHide() override { calls->push_back("hidden"); }
};

TEST_F(UIInputTest, WindowsRunTheirHooksAndModalOnesTakeThePointer) {
    std::vector<std::string> calls;
    auto win = std::make_shared<HookWindow>();
    win->calls = &calls;
    auto pane = std::make_shared<UIComponent>();
    pane->SetSize(300, 200);
    win->SetContentPane(pane);
    win->modal = true;
    // Well away from the ok button, so a click there is blocked by the window being modal and not
    // by the window covering it.
    win->SetXY(800, 400);
    win->Show();
    win->Show(); // already showing: nothing more
    EXPECT_TRUE(win->isShowing());
    EXPECT_EQ(UIRoot::inst()->modalWindow(), win.get());
    int okClicks = 0;
    Get<UIButton>("ok")->onClick.Add([&](EventContext&) { ++okClicks; });
    Click(Get<UIButton>("ok"));
    EXPECT_EQ(okClicks, 0) << "a modal window blocks what lies below it";
    EXPECT_TRUE(Stage::isTouchOnUI());

    win->animateHide = true;
    win->Hide();
    EXPECT_TRUE(win->isShowing()) << "an overridden hide animation finishes the hide itself";
    win->HideImmediately();
    EXPECT_FALSE(win->isShowing());
    // Shows that a window can be opened again after hiding. It goes through "show" and "shown" a
    // second time, without "init".
    win->Show();
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "show", "shown", "hide", "hidden", "show", "shown"}))
        << "init once; a throwing hook is logged and the window goes on";
    // One for each of the two times OnShown ran. The repeated Show at the start ran no hook and
    // adds none.
    EXPECT_EQ(log.CountOf(Engine::LogType::Exception), 2);
    win->Dispose();
    EXPECT_FALSE(win->isShowing());
    // Disposing the window also has to lift the modal block, so the button can be clicked again.
    Click(Get<UIButton>("ok"));
    EXPECT_EQ(okClicks, 1);
}

TEST_F(UIInputTest, TheContentScaleMapsDesignPixelsToTheScreen) {
    Engine::Screen::SetSize(2560, 1440);
    // The design size is half the screen in both directions, which gives the factor 2 and a root
    // 1280 units wide.
    UIRoot::inst()->SetContentScaleFactor(1280, 720);
    Step();
    EXPECT_FLOAT_EQ(UIRoot::inst()->contentScaleFactor(), 2.0f);
    EXPECT_FLOAT_EQ(UIRoot::inst()->width, 1280);
    int clicks = 0;
    auto* ok = Get<UIButton>("ok");
    ok->onClick.Add([&](EventContext&) { ++clicks; });
    // Design y runs down from the top and screen y up from the bottom. The design point (60, 60)
    // is doubled to 120 and then taken from 1440, which gives the screen point (120, 1320).
    Click(Engine::Vector2{(50 + 10) * 2, 1440 - (50 + 10) * 2}); // inside the button's top-left corner
    EXPECT_EQ(clicks, 1);
    // Without the doubling, this screen point maps back to (30, 30) in design pixels, outside the
    // button's corner at (50, 50).
    Click(Engine::Vector2{(50 + 10), 1440 - (50 + 10)}); // that spot in design pixels misses it
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace UITest
