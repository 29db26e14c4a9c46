// Transitions read from a package and played on the UI frame, and the typing
// effect over Chinese and rich text; one picture mid-transition.
#include "UITestSupport.h"

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Timers.h"
#include "engine/ui/Transition.h"
#include "engine/ui/Tween.h"
#include "engine/ui/TypingEffect.h"
#include "support/Pictures.h"

namespace UITest {
namespace {

// A panel whose "show" transition slides its box in, fades it, hides the hint
// at 0.3 s and selects page "two" at 0.4 s.
const char* kPanel = R"({"name": "Fx", "items": [
  {"name": "Panel", "width": 400, "height": 300,
   "controllers": [{"name": "c1", "pages": ["one", "two"]}],
   "children": [
     {"name": "box", "width": 40, "height": 40, "background": "#ff0000ff"},
     {"name": "hint", "kind": "label", "text": "hi"}],
   "transitions": [
     {"name": "show", "items": [
       {"time": 0, "duration": 0.5, "target": "box", "type": "xy", "from": [0, 0], "to": [100, 50], "ease": "Linear"},
       {"time": 0.2, "duration": 0.4, "target": "box", "type": "alpha", "to": 0.2, "ease": "Linear"},
       {"time": 0.1, "duration": 0.2, "target": "box", "type": "scale", "from": [1, 1], "to": [2, 2]},
       {"time": 0, "duration": 0.6, "type": "rotation", "to": 30},
       {"time": 0.3, "target": "hint", "type": "visible", "value": false},
       {"time": 0.4, "type": "controller", "controller": "c1", "page": "two"}]}]}]})";

// Loads kPanel and keeps the raw pointers box, hint and show, which point into panel and are good
// only while the component lives. panel.reset() would leave them dangling, whereas
// panel->Dispose() does not, because the shared pointer still holds the object.
class TransitionTest : public UIFixture {
protected:
    void SetUp() override {
        UIFixture::SetUp();
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // with a null panel or show.
        ASSERT_NE(Load(kPanel), nullptr);
        panel = Make("Fx", "Panel");
        ASSERT_TRUE(panel);
        box = panel->GetChild("box");
        hint = panel->GetChild("hint");
        show = panel->GetTransition("show");
        ASSERT_NE(show, nullptr);
    }
    std::shared_ptr<UIComponent> panel;
    UIObject *box = nullptr, *hint = nullptr;
    Transition* show = nullptr;
};

TEST_F(TransitionTest, PlaysThroughItsItemsToTheEndStateAndCallsBack) {
    // The total is the latest end among the items, not their sum: the rotation ends at 0 + 0.6 and
    // the alpha at 0.2 + 0.4, both 0.6 s.
    EXPECT_FLOAT_EQ(show->totalDuration(), 0.6f);
    EXPECT_EQ(panel->GetTransition("nope"), nullptr);
    int done = 0;
    // The arguments are the number of plays, the delay in seconds and the end callback. The
    // callback only counts here, so a second call would show up as done == 2.
    show->Play(1, 0, [&] { ++done; });
    EXPECT_TRUE(show->playing());
    Step(13); // 0.26 s
    // Linear over 0.5 s: 0.26 / 0.5 = 0.52 of the way from (0, 0) to (100, 50), which is (52, 26).
    EXPECT_NEAR(box->x, 52, 1e-3);
    EXPECT_NEAR(box->y, 26, 1e-3);
    // The alpha item begins at 0.2 s, so 0.06 s of its 0.4 s has passed, which is 15 %. It has no
    // "from", so it starts at the box's own alpha of 1: 1 - 0.8 * 0.15 = 0.88.
    EXPECT_NEAR(box->alpha, 1 - 0.8f * 0.06f / 0.4f, 1e-4) << "from the alpha it had when its item began";
    EXPECT_TRUE(hint->visible);
    EXPECT_EQ(panel->GetController("c1")->selectedIndex(), 0);
    Step(8); // 0.42 s
    // The hide at 0.3 s and the page change at 0.4 s have no duration. Both fall between the
    // checks at 0.26 s and 0.42 s, so each is seen before and after it takes effect.
    EXPECT_FALSE(hint->visible);
    EXPECT_EQ(panel->GetController("c1")->selectedPage(), "two");
    EXPECT_EQ(done, 0);
    Step(9); // 0.6 s
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(show->playing());
    // The slide ended at 0.5 s and the scaling at 0.3 s. Their end values must still stand at 0.6
    // s, when the longest items finish. Scale and rotation name no ease, so only their ends are
    // checked.
    EXPECT_FLOAT_EQ(box->x, 100);
    EXPECT_FLOAT_EQ(box->y, 50);
    EXPECT_NEAR(box->alpha, 0.2f, 1e-5);
    EXPECT_FLOAT_EQ(box->scaleX, 2);
    EXPECT_FLOAT_EQ(panel->rotation, 30);
    // Frames after the end must not call back a second time.
    Step(5);
    EXPECT_EQ(done, 1);
}

TEST_F(TransitionTest, TimesDelayAndStop) {
    int done = 0;
    // Two plays after a delay of 0.1 s: 5 frames of delay, then 2 * 30 frames. The callback
    // belongs to the whole run and not to each play.
    show->Play(2, 0.1f, [&] { ++done; });
    Step(5);
    EXPECT_FLOAT_EQ(box->x, 0) << "in its delay";
    // Frame 35, or 0.7 s: the delay and the first play are over and the second is about to run.
    Step(30);
    EXPECT_EQ(done, 0) << "one of two plays";
    EXPECT_TRUE(show->playing());
    // Frame 65, or 1.3 s = 0.1 + 2 * 0.6. The delay is spent once only; were it repeated before
    // the second play, the run would end at 1.4 s and done would still be 0 here.
    Step(30);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(show->playing());

    // Stop where it is, or at the end state; the callback only when asked.
    box->SetXY(0, 0);
    show->Play(1, 0, [&] { ++done; });
    Step(5);
    // The first flag asks for the jump to the end state and the second for the callback. With both
    // false the box stays where 0.1 s of the 0.5 s slide left it, at 100 * 0.2 = 20.
    show->Stop(false, false);
    EXPECT_NEAR(box->x, 20, 1e-3);
    // More frames must not move the box, so no tween of the stopped play may still be running.
    Step(5);
    EXPECT_NEAR(box->x, 20, 1e-3);
    show->Play(1, 0, [&] { ++done; });
    Step(5);
    // Stopped at 0.1 s, before the alpha, visible and controller items are due. The jump has to
    // apply those as well as finish the ones under way.
    show->Stop(true, true);
    EXPECT_FLOAT_EQ(box->x, 100);
    EXPECT_NEAR(box->alpha, 0.2f, 1e-5) << "every item, the later ones too, at its end";
    EXPECT_FALSE(hint->visible);
    EXPECT_EQ(panel->GetController("c1")->selectedPage(), "two");
    // One call from the double play, none from the first Stop and one from this Stop.
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(show->playing());
}

TEST_F(TransitionTest, ADisposedComponentEndsItsPlayWithoutCallingBack) {
    int done = 0;
    show->Play(1, 0, [&] { ++done; });
    Step(5);
    // panel still holds the object, so show may be asked about its state afterwards. The 40 frames
    // that follow are 0.8 s, longer than the 0.6 s the play would have needed to reach its
    // callback.
    panel->Dispose();
    EXPECT_FALSE(show->playing());
    Step(40);
    EXPECT_EQ(done, 0);
    // A freed component takes its transitions with it; the tween list copes.
    auto other = Make("Fx", "Panel");
    other->GetTransition("show")->Play();
    Step(2);
    // Drops the component two frames into its play, while its tweens are running. The count of 0
    // below covers both panels, the disposed one and the freed one.
    other.reset();
    Step(40);
    EXPECT_EQ(GTween::runningCount(), 0);
}

TEST_F(TransitionTest, APageListenerThatStopsOrReplaysThePlayMidwayIsHeard) {
    int done = 0, replays = 0;
    Controller* c1 = panel->GetController("c1");
    // The page change at 0.4 s is made by the play itself, so Stop is called from inside the
    // play's own step.
    c1->onChanged.Add([&](EventContext&) { show->Stop(false, false); });
    show->Play(1, 0, [&] { ++done; });
    Step(30);
    EXPECT_FALSE(show->playing());
    EXPECT_EQ(done, 0) << "stopped at 0.4 s without its callback";
    // At 0.4 s the fade has run 0.2 s of its 0.4 s: 1 - 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(box->alpha, 1 - 0.8f * 0.2f / 0.4f, 1e-4) << "held where it stopped";

    // Replayed from the listener: the new play runs on to its end once.
    c1->onChanged.Clear();
    // Page "one" is selected again so that the next play has a change to make. This is done with
    // no listener attached, so neither the stopping listener nor the replaying one can hear it.
    c1->SetSelectedIndex(0);
    c1->onChanged.Add([&](EventContext&) {
        // Only the first change replays, while replays counts them all. Without the guard, a
        // listener that was called on every play would start the transition over and over.
        if (replays++ == 0) show->Play(1, 0, [&] { ++done; });
    });
    // The two callbacks add different amounts so that they can be told apart: 1 means only the
    // replay finished, 10 only the first play, 11 both.
    show->Play(1, 0, [&] { done += 10; });
    // 60 frames are 1.2 s, enough for 0.4 s of the first play and the 0.6 s of the second.
    Step(60);
    EXPECT_EQ(replays, 1) << "the second play finds the page already selected";
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(show->playing());
    EXPECT_FLOAT_EQ(box->x, 100);
}

TEST_F(TransitionTest, AThrowingCallbackIsLoggedAndThePlayStillEnds) {
    // The exception must not escape into the frame loop. It is logged, the play counts as ended,
    // and the same transition can be played again below with a callback that is reached.
    show->Play(1, 0, [] { throw std::runtime_error("callback failed"); });
    Step(30);
    EXPECT_FALSE(show->playing());
    EXPECT_TRUE(log.Contains("callback failed"));
    int done = 0;
    show->Play(1, 0, [&] { ++done; });
    Step(30);
    EXPECT_EQ(done, 1);
}

TEST_F(TransitionTest, BadTransitionsAreRefusedNamingTheField) {
    // transitions is the JSON of one transition, and error is a stretch of the message that must
    // be logged for it.
    struct Case {
        const char* transitions;
        const char* error;
    };
    // Each case breaks one thing, and each has a single transition with at most one item, so the
    // paths in the messages all carry index 0. A missing field and one of the wrong shape are both
    // refused: "to" is absent for alpha, and a lone number where xy needs a pair.
    const Case cases[] = {
        {R"({"name": "t"})", "transitions[0].items: expected a list"},
        {R"({"items": []})", "transitions[0].name: expected text"},
        {R"({"name": "t", "items": [{"type": "spin", "to": 1}]})", "items[0].type: expected"},
        {R"({"name": "t", "items": [{"type": "xy", "to": 1}]})", "items[0].to: expected [a, b]"},
        {R"({"name": "t", "items": [{"type": "alpha"}]})", "items[0].to: expected a number"},
        {R"({"name": "t", "items": [{"type": "alpha", "to": 1, "time": -1}]})", "items[0].time: expected seconds"},
        {R"({"name": "t", "items": [{"type": "alpha", "to": 1, "ease": "Wobbly"}]})", "items[0].ease: expected"},
        {R"({"name": "t", "items": [{"type": "alpha", "to": 1, "target": "ghost"}]})",
         "items[0].target: no child 'ghost'"},
        {R"({"name": "t", "items": [{"type": "visible"}]})", "items[0].value: expected true or false"},
        {R"({"name": "t", "items": [{"type": "controller", "controller": "c9", "page": "one"}]})",
         "items[0].controller: no controller 'c9'"},
        {R"({"name": "t", "items": [{"type": "controller", "controller": "c1", "page": "nine"}]})",
         "items[0].page: no page 'nine'"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or a message left by an earlier one could satisfy the search.
        log.lines.clear();
        // The component around the case is valid in itself. It has a controller c1 with the one
        // page "one" and a child "kid", so that "ghost", "c9" and "nine" are the names that cannot
        // be found.
        std::string json = std::string(R"({"name": "Bad", "items": [{"name": "P", "controllers": [{"name": "c1",
            "pages": ["one"]}], "children": [{"name": "kid"}], "transitions": [)") +
                           c.transitions + "]}]}";
        // One bad transition refuses the whole package, not just that transition.
        EXPECT_EQ(Load(json), nullptr) << c.transitions;
        EXPECT_TRUE(log.Contains(c.error))
            << c.transitions << " -> " << (log.lines.empty() ? "" : log.lines.back().message);
    }
    // The key alone is enough to refuse a label; its list is empty here.
    EXPECT_EQ(Load(R"({"name": "Bad2", "items": [{"name": "L", "kind": "label", "transitions": []}]})"), nullptr);
    EXPECT_TRUE(log.Contains("only components have transitions"));
}

// ---- typing effect ----

class TypingTest : public UIFixture {};

TEST_F(TypingTest, PrintsChineseOneCodePointAtATime) {
    auto label = std::make_shared<UILabel>();
    label->SetText("你好，世界");
    TypingEffect typing(label.get());
    typing.Start();
    EXPECT_EQ(label->text(), "");
    // Code points are counted, not bytes: the five characters take 15 bytes in UTF-8, and a cut
    // inside one would leave broken text in the label.
    EXPECT_EQ(typing.total(), 5);
    EXPECT_TRUE(typing.Print());
    EXPECT_TRUE(typing.Print());
    EXPECT_EQ(label->text(), "你好");
    EXPECT_EQ(typing.printed(), 2);
    // The label holds only "你好" at this moment. A total of 5 shows that the effect goes back to
    // the full text it kept instead of reading the label, and the two prints after it begin at the
    // first character again.
    typing.Start(); // again while typing: the whole text, not the part shown
    EXPECT_EQ(typing.total(), 5);
    typing.Print(), typing.Print();
    EXPECT_EQ(label->text(), "你好");
    int before = Timers::Count();
    // Carries on from the two characters already printed. An interval of 0.04 s is two frames, so
    // Step(2) brings the third.
    typing.PrintAll(0.04f);
    Step(2);
    EXPECT_EQ(label->text(), "你好，") << "one character per interval";
    // The last two characters need four frames; the two to spare let the timer notice that nothing
    // is left.
    Step(6);
    EXPECT_EQ(label->text(), "你好，世界");
    EXPECT_FALSE(typing.typing());
    EXPECT_FALSE(typing.Print());
    EXPECT_EQ(Timers::Count(), before) << "its timer is gone once all is shown";
}

TEST_F(TypingTest, RichTextTagsStayWhole) {
    struct Case {
        const char* text;
        // What the label must show after each Print, in order.
        std::vector<const char*> steps;
    };
    // An opening tag appears with the character after it, and a closing tag with the character
    // before it. In the second case the first step brings both openings and </i>, while </size>
    // waits for 体. Tags add no step of their own, so that text takes two.
    const Case cases[] = {
        {"<color=#ff0000>红</color>绿<b>粗</b>",
         {"<color=#ff0000>红</color>", "<color=#ff0000>红</color>绿", "<color=#ff0000>红</color>绿<b>粗</b>"}},
        {"<size=30><i>斜</i>体</size>", {"<size=30><i>斜</i>", "<size=30><i>斜</i>体</size>"}},
        // Not tags, so shown as they are, a character at a time.
        {"a<x>", {"a", "a<", "a<x", "a<x>"}},
        {"</b>z", {"<", "</", "</b", "</b>", "</b>z"}},
    };
    for (const Case& c : cases) {
        auto label = std::make_shared<UIRichText>();
        label->SetText(c.text);
        TypingEffect typing(label.get());
        typing.Start();
        std::vector<std::string> seen;
        while (typing.Print()) seen.push_back(label->text());
        // Print returns true for the last character too and false only on the call after it, so
        // the loop collects every state, the full text included.
        EXPECT_EQ(seen, std::vector<std::string>(c.steps.begin(), c.steps.end())) << c.text;
        EXPECT_EQ(typing.total(), int(c.steps.size())) << c.text;
    }
    // A plain label has no tags: every '<' is a character.
    auto plain = std::make_shared<UILabel>();
    plain->SetText("<b>");
    TypingEffect typing(plain.get());
    typing.Start();
    EXPECT_EQ(typing.total(), 3);
    typing.Print();
    EXPECT_EQ(plain->text(), "<");
    // Cancelling after one of three characters puts the whole text back.
    typing.Cancel();
    EXPECT_EQ(plain->text(), "<b>");
}

TEST_F(TypingTest, CancelAndADisposedLabelStopTheTimer) {
    int before = Timers::Count();
    auto label = std::make_shared<UILabel>();
    label->SetText("一二三四");
    TypingEffect typing(label.get());
    typing.Start();
    typing.PrintAll(0.02f);
    // One frame is one interval of 0.02 s, hence one character.
    Step();
    EXPECT_EQ(label->text(), "一");
    typing.Cancel();
    EXPECT_EQ(label->text(), "一二三四");
    EXPECT_EQ(Timers::Count(), before);

    label->SetText("五六七");
    typing.Start();
    typing.PrintAll(0.02f);
    Step();
    // Disposed with the timer still running. The count is read after three more frames, so the
    // timer may end at once or on its next tick.
    label->Dispose();
    Step(3);
    EXPECT_EQ(Timers::Count(), before);
    {
        TypingEffect gone(label.get()); // freed while printing: its timer goes with it
        auto other = std::make_shared<UILabel>();
        other->SetText("八九");
        // Declared after its label, so it is destroyed first, with its timer still running. gone
        // is never started and has no timer to leave behind.
        TypingEffect t2(other.get());
        t2.Start();
        t2.PrintAll(0.02f);
    }
    Step(3);
    EXPECT_EQ(Timers::Count(), before);
}

// ---- picture ----

class TransitionPictureTest : public UIFixture {
protected:
    // The same size as the tables in the packages below, so package coordinates can be used
    // directly as picture coordinates.
    static constexpr int W = 200, H = 100;
    void SetUp() override {
        UIFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(W, H));
        Engine::Screen::SetSize(W, H);
        auto* cam = Engine::GameObject::Create("Main Camera")->AddComponent<Engine::Render::Camera>();
        // Black is neither the table's green nor the white of its children, so a pixel left
        // uncovered cannot pass for either.
        cam->backgroundColor = {0, 0, 0, 1};
    }
};

TEST_F(TransitionPictureTest, MidwayTheCardHasSlidHalfWayAndIsHalfFaded) {
    ASSERT_NE(Load(R"({"name": "Deal", "items": [
      {"name": "Table", "width": 200, "height": 100, "background": "#204020ff", "children": [
        {"name": "card", "x": 10, "y": 30, "width": 40, "height": 40, "background": "#ffffffff"}],
       "transitions": [{"name": "deal", "items": [
         {"time": 0, "duration": 1, "target": "card", "type": "xy", "to": [150, 30], "ease": "Linear"},
         {"time": 0, "duration": 1, "target": "card", "type": "alpha", "from": 1, "to": 0, "ease": "Linear"}]}]}]})"),
              nullptr);
    auto table = Make("Deal", "Table");
    ASSERT_TRUE(table);
    UIRoot::inst()->AddChild(table);
    // The xy item has no "from", so the slide starts at the card's own place: x = 10 + (150 - 10)
    // * 0.5 = 80 after half a second.
    table->GetTransition("deal")->Play();
    Step(25); // 0.5 s: the card is at x 80, alpha 0.5
    auto p = Parlor::Testing::ReadScreen();
    Parlor::Testing::KeepPicture(p, "ui-transition-midway.png");
    // The card now spans x 80 to 120 and y 30 to 70. The three points are its centre, a point in
    // its starting place (10 to 50) and one in its final place (150 to 190).
    auto card = p.At(100, 50), table0 = p.At(20, 50), ahead = p.At(170, 50);
    EXPECT_TRUE(table0.Near({0x20, 0x40, 0x20, 255}, 4)) << table0 << ": the card has left its start";
    EXPECT_TRUE(ahead.Near({0x20, 0x40, 0x20, 255}, 4)) << ahead << ": and not reached its end";
    // White at half alpha over the green table.
    EXPECT_TRUE(card.Near({(255 + 0x20) / 2, (255 + 0x40) / 2, (255 + 0x20) / 2, 255}, 6)) << card;
}

TEST_F(TransitionPictureTest, ScaleAndRotationDrawAboutThePivot) {
    ASSERT_NE(Load(R"({"name": "Pop", "items": [
      {"name": "Table", "width": 200, "height": 100, "background": "#204020ff", "children": [
        {"name": "chip", "x": 40, "y": 40, "width": 20, "height": 20, "pivotX": 0.5, "pivotY": 0.5,
         "background": "#ffffffff"},
        {"name": "bar", "x": 100, "y": 45, "width": 40, "height": 10, "pivotX": 0.5, "pivotY": 0.5,
         "background": "#ffffffff"}]}]})"),
              nullptr);
    auto table = Make("Pop", "Table");
    ASSERT_TRUE(table);
    UIRoot::inst()->AddChild(table);
    // Linear makes half the time half the change, which the probe points below depend on.
    TweenScale(*table->GetChild("chip"), 2, 2, 1)->SetEase(EaseType::Linear);
    TweenRotate(*table->GetChild("bar"), 90, 1)->SetEase(EaseType::Linear);
    Step(25); // scale 1.5: the chip spans 35..65; the bar has turned 45 degrees
    auto p = Parlor::Testing::ReadScreen();
    Parlor::Testing::KeepPicture(p, "ui-scale-rotate-midway.png");
    const Parlor::Testing::Rgba white{255, 255, 255, 255}, green{0x20, 0x40, 0x20, 255};
    // The flag white says which colour to expect; the Rgba constant of the same name is the colour
    // itself.
    struct Probe {
        int x, y;
        bool white;
    };
    // Grown from its corner, the chip would span 40 to 70, leaving (37, 50) green and (50, 67)
    // white. The bar turns about (120, 50) and is 5 thick to each side: (127, 57) lies on its
    // axis, while (127, 43) is about 9.9 away from it.
    const Probe probes[] = {
        {37, 50, true},   {62, 37, true},   {33, 50, false}, {50, 67, false}, // the chip grew about its centre
        {127, 57, true},  {113, 43, true},                                    // the bar lies along the diagonal
        {127, 43, false}, {138, 50, false},                                   // and no longer along the row
    };
    for (const Probe& q : probes)
        EXPECT_TRUE(p.At(q.x, q.y).Near(q.white ? white : green, 6)) << q.x << "," << q.y << ": " << p.At(q.x, q.y);
}

} // namespace
} // namespace UITest
