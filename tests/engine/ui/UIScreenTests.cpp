// The stage drawn by the render step: its quads and glyphs reach the screen
// over the camera's picture.
#include "UITestSupport.h"

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/UIPanel.h"
#include "support/Pictures.h"

#include <cmath>
#include <fstream>
#include <tuple>

namespace UITest {
namespace {

// Starts a headless device with a blue camera picture and reads frames back as pixels. The tests
// choose red fills and white text over the blue, so one colour channel is enough to tell what was
// drawn at a point.
class UIScreenTest : public UIFixture {
protected:
    static constexpr int W = 64, H = 32;
    void SetUp() override {
        UIFixture::SetUp();
        Engine::Render::Start({Engine::Render::DeviceMode::Headless, W, H});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to read
        // pixels without a device.
        ASSERT_FALSE(Engine::Render::Device::IsNull()) << "no headless GL context on this machine";
        // Given the same size as the device's picture, so one screen pixel is one pixel of the
        // frame that is read back.
        Engine::Screen::SetSize(W, H);
        auto* cam = Engine::GameObject::Create("Main Camera")->AddComponent<Engine::Render::Camera>();
        cam->backgroundColor = {0, 0, 1, 1}; // blue under the UI
    }
    std::vector<uint8_t> Frame() {
        // The step draws the frame, so it has to come before the read; otherwise the pixels would
        // show the state before the test's latest changes.
        Step();
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(Engine::Render::ReadPixels(0, 0, W, H, out, error)) << error;
        return out;
    }
    // Four bytes per pixel, rows from the top. At (10, 8) the offset is (8 * 64 + 10) * 4 = 2088.
    // The pointer leads into p and is valid only as long as p is.
    static const uint8_t* At(const std::vector<uint8_t>& p, int x, int yTop) {
        return &p[(size_t(yTop) * W + size_t(x)) * 4];
    }
};

TEST_F(UIScreenTest, QuadsAndGlyphsLandOverTheCameraPicture) {
    Load(R"({"name": "Hud", "items": [
        {"name": "Box", "width": 16, "height": 8, "background": "#ff0000ff"},
        {"name": "Tip", "kind": "label", "width": 30, "height": 30, "text": "字", "fontSize": 28, "color": "#ffffffff"}]})");
    auto box = Make("Hud", "Box");
    ASSERT_TRUE(box);
    // The box now covers x 4 to 19 and y 4 to 11, so (10, 8) lies well inside it and (2, 20) is
    // clear of both box and label.
    box->SetXY(4, 4);
    UIRoot::inst()->AddChild(box);
    auto tip = Make<UIObject>("Hud", "Tip");
    ASSERT_TRUE(tip);
    tip->SetXY(30, 1);
    UIRoot::inst()->AddChild(tip);

    auto p = Frame();
    const uint8_t* inBox = At(p, 10, 8);
    // Limits near the ends of the range, not exact values, leave room for small rounding
    // differences in the drawing.
    EXPECT_GT(inBox[0], 240);
    EXPECT_LT(inBox[2], 15) << "the box covers the camera's blue";
    const uint8_t* outside = At(p, 2, 20);
    EXPECT_LT(outside[0], 15);
    EXPECT_GT(outside[2], 240) << "the camera's picture shows where no UI is";
    int inked = 0, inkedOutsideLabel = 0;
    // Starting at column 24 leaves out the box, which ends at 20, so white found here can only
    // come from the label.
    for (int y = 0; y < H; ++y)
        for (int x = 24; x < W; ++x) {
            const uint8_t* q = At(p, x, y);
            // Blue background and red fill both lack green, so needing red and green together
            // picks out white. Faint glyph edges under half strength are not counted.
            bool white = q[0] > 128 && q[1] > 128;
            if (!white) continue;
            // The label is 30 wide from x 30. Columns 24 to 29 and 60 to 63 are the margins that
            // must stay free of ink.
            if (x >= 30 && x < 60)
                ++inked;
            else
                ++inkedOutsideLabel;
        }
    EXPECT_GT(inked, 20) << "the glyph's strokes";
    EXPECT_EQ(inkedOutsideLabel, 0) << "ink stays inside the label";
}

// How far the screen's green channel (white text over blue and red) in columns
// [x0, x1) is from a glyph's coverage in its own font's atlas, the two
// aligned by their inked corners: the pixels off by more than 24, or -1 when
// the inked boxes differ in size.
int OffGlyph(const std::vector<uint8_t>& p, int W, int H, int x0, int x1, const std::string& font, uint32_t cp,
             int px) {
    // The atlas and the glyph are looked up at each call, so the comparison stays right after an
    // atlas has started over and its glyphs have moved.
    FontAtlas* atlas = FontAtlas::Get(font);
    const Glyph& g = atlas->GlyphAt(cp, px);
    const auto& page = atlas->Page(g.page);
    // The glyph's place is stored as a fraction of the page. Rounding matters here: the product
    // may land just under a whole number, and cutting it off would shift the glyph by one texel.
    int gx = int(std::lround(g.u0 * FontAtlas::kPageSize)), gy = int(std::lround(g.v0 * FontAtlas::kPageSize));
    int gw = int(g.w), gh = int(g.h);
    auto texel = [&](int x, int y) { return int(page[size_t(gy + y) * FontAtlas::kPageSize + size_t(gx + x)]); };
    // White over a colour without green leaves the green channel equal to the coverage, so it
    // compares directly with the atlas byte. Anything outside the columns or rows reads as 0,
    // which keeps a neighbouring label's ink out.
    auto screen = [&](int x, int y) {
        return x >= x0 && x < x1 && y >= 0 && y < H ? int(p[(size_t(y) * size_t(W) + size_t(x)) * 4 + 1]) : 0;
    };
    // Starts inside out, so the first Add sets all four sides and x1 stays -1 when nothing was
    // inked. The sides are inclusive.
    struct Box {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        void Add(int x, int y) {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    } inGlyph, onScreen;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x)
            if (texel(x, y) > 128) inGlyph.Add(x, y);
    for (int y = 0; y < H; ++y)
        for (int x = x0; x < x1; ++x)
            if (screen(x, y) > 128) onScreen.Add(x, y);
    // An empty screen box needs no test of its own: -1 minus 1 << 20 is negative and can't equal
    // the difference of a filled glyph box.
    if (inGlyph.x1 < 0 || onScreen.x1 - onScreen.x0 != inGlyph.x1 - inGlyph.x0 ||
        onScreen.y1 - onScreen.y0 != inGlyph.y1 - inGlyph.y0)
        return -1;
    // The shift that lays one inked corner on the other. With ink starting at x 2 in the glyph and
    // at x 5 on screen, dx is 3.
    int dx = onScreen.x0 - inGlyph.x0, dy = onScreen.y0 - inGlyph.y0, off = 0;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) off += std::abs(screen(x + dx, y + dy) - texel(x, y)) > 24;
    return off;
}

// Labels in two fonts side by side: each shows its own font's glyph, so the
// second font's batch samples its own atlas (both atlases put their first
// glyph at the same place, so a shared page would show the other glyph).
TEST_F(UIScreenTest, LabelsInTwoFontsDrawFromTheirOwnAtlases) {
    const std::string serif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";
    // Checked first so that a machine without this font fails here with a clear cause and not
    // later as a glyph mismatch.
    ASSERT_NE(FontAtlas::Get(serif), nullptr);
    Load(R"({"name": "Hud", "items": [
        {"name": "Sans", "kind": "label", "width": 30, "height": 30, "text": "田", "fontSize": 28,
         "color": "#ffffffff"},
        {"name": "Serif", "kind": "label", "width": 30, "height": 30, "text": "永", "fontSize": 28,
         "color": "#ffffffff", "font": ")" +
         serif + R"("},
        {"name": "Bar", "width": 64, "height": 1, "background": "#ff0000ff"}]})");
    // The bar is a fill drawn after the second font's text.
    for (auto [name, x, y] : {std::tuple{"Sans", 1, 0}, {"Serif", 33, 0}, {"Bar", 0, 31}}) {
        auto o = Make<UIObject>("Hud", name);
        ASSERT_TRUE(o) << name;
        // Sans covers columns 1 to 30 and Serif 33 to 62, each inside its own half of the screen
        // as OffGlyph is told below. The bar lies in row 31, below both labels, and being red it
        // adds nothing to the green channel.
        o->SetXY(float(x), float(y));
        UIRoot::inst()->AddChild(o);
    }
    auto p = Frame();
    Parlor::Testing::KeepPicture({W, H, -1, p}, "ui-two-fonts.png");
    EXPECT_EQ(OffGlyph(p, W, H, 0, 32, "", 0x7530, 28), 0) << "the default font's 田";
    EXPECT_EQ(OffGlyph(p, W, H, 32, 64, serif, 0x6C38, 28), 0) << "the second font's 永";
    // One column lies under the first label and two under the second. A fill drawn with a glyph
    // page still in use would not be solid red.
    for (int bx : {2, 40, 62}) EXPECT_GT(At(p, bx, 31)[0], 240) << "the fill at " << bx;

    // Shown again after long unseen (its pages were freed), and after every
    // atlas started over: still each font's own glyphs.
    UIObject* second = UIRoot::inst()->GetChildAt(1);
    // Index 1 is Serif, since the loop added Sans, Serif and Bar in that order. The default font
    // stays in use while this one is hidden.
    second->visible = false;
    for (int i = 0; i < 650; ++i) Step();
    second->visible = true;
    p = Frame();
    EXPECT_EQ(OffGlyph(p, W, H, 32, 64, serif, 0x6C38, 28), 0) << "after its pages were freed";
    // Every glyph has to be drawn into its atlas again, so the next frame must not use positions
    // kept from before the reset.
    FontAtlas::ResetAll();
    p = Frame();
    EXPECT_EQ(OffGlyph(p, W, H, 0, 32, "", 0x7530, 28), 0) << "the default font's, started over";
    EXPECT_EQ(OffGlyph(p, W, H, 32, 64, serif, 0x6C38, 28), 0) << "the second font's, started over";
}

TEST_F(UIScreenTest, APanelsDesignResolutionScalesTheStageToTheScreen) {
    // A 128x64 design on the 64x32 screen: everything at half size.
    std::filesystem::create_directories(data() / "ui");
    std::ofstream(data() / "ui" / "Hud.ui.json") << R"({"name": "Hud", "designResolution": [128, 64], "items": [
        {"name": "Main", "width": 128, "height": 64, "opaque": false, "children": [
          {"name": "ok", "kind": "button", "x": 20, "y": 10, "width": 40, "height": 20, "background": "#ff0000ff"}]}]})";
    // The package path and component name are set before the panel is attached, because the view
    // must already exist when Attach returns.
    auto panel = std::make_unique<UIPanel>();
    panel->packagePath = "ui/Hud.ui.json";
    panel->componentName = "Main";
    // Ownership moves to the game object and panel is left empty, so the test goes on with the
    // returned pointer.
    auto* attached = static_cast<UIPanel*>(Engine::GameObject::Create("Hud")->Attach(std::move(panel)));
    ASSERT_NE(attached->ui(), nullptr);
    // Both directions give the same factor: 64 / 128 and 32 / 64 are 0.5.
    EXPECT_FLOAT_EQ(UIRoot::inst()->contentScaleFactor(), 0.5f);
    EXPECT_FLOAT_EQ(UIRoot::inst()->width, 128) << "the stage keeps the design's size";

    auto p = Frame();
    EXPECT_GT(At(p, 20, 10)[0], 240) << "the button's centre, (40, 20) in design pixels";
    // The button spans 20 to 60 by 10 to 30 in the design, so 10 to 30 by 5 to 15 on screen. This
    // point sits just inside its top left corner.
    EXPECT_GT(At(p, 11, 6)[0], 240);
    // The first four points lie just beyond the left, right, top and bottom edges. (45, 20) is
    // where an unscaled button would be.
    for (auto [x, y] : {std::pair{9, 10}, {31, 10}, {20, 4}, {20, 16}, {45, 20}})
        EXPECT_GT(At(p, x, y)[2], 240) << "outside the scaled button at " << x << "," << y;

    auto* ok = dynamic_cast<UIButton*>(attached->ui()->GetChild("ok"));
    int clicks = 0;
    ok->onClick.Add([&](EventContext&) { ++clicks; });
    // Pointer positions count y from the bottom, picture rows from the top, hence H minus the row:
    // row 10 is clicked at y 22.
    Click(Engine::Vector2{20, H - 10}); // the scaled centre, in screen pixels
    EXPECT_EQ(clicks, 1);
    Click(Engine::Vector2{45, H - 20}); // the design centre, unscaled: beside the button
    EXPECT_EQ(clicks, 1);

    // A resize to the design's own size: scale 1, and the pointer follows.
    Engine::Screen::SetSize(128, 64);
    // The scale is read after a step, which is when the stage takes up the new screen size. No
    // picture is checked here, only the factor and the click.
    Step();
    EXPECT_FLOAT_EQ(UIRoot::inst()->contentScaleFactor(), 1.0f);
    // The same place as the click that missed before. At scale 1 it falls inside 20 to 60 by 10 to
    // 30, so the count rises.
    Click(Engine::Vector2{45, 64 - 20});
    EXPECT_EQ(clicks, 2);
}

// A chat line on a white bar: a focused text input whose text is longer
// than its box, drawn headless.
class TextInputPictureTest : public UIFixture {
protected:
    // The box numbers repeat those in the JSON below, and the pixel checks count from them, so
    // both must be changed together.
    static constexpr int W = 240, H = 48, BoxX = 20, BoxY = 9, BoxW = 120, BoxH = 30;
    void SetUp() override {
        UIFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(W, H));
        Engine::Screen::SetSize(W, H);
        Engine::GameObject::Create("Main Camera")->AddComponent<Engine::Render::Camera>();
        // The bar fills the whole screen with white, so a dark pixel anywhere is text, caret or
        // underline.
        ASSERT_NE(Load(R"({"name": "Chat", "items": [
            {"name": "Bar", "width": 240, "height": 48, "background": "#ffffffff", "children": [
              {"name": "say", "kind": "textinput", "x": 20, "y": 9, "width": 120, "height": 30, "fontSize": 20,
               "verticalAlign": "middle"}]}]})"),
                  nullptr);
        bar = Make("Chat", "Bar");
        ASSERT_TRUE(bar);
        UIRoot::inst()->AddChild(bar);
        say = dynamic_cast<UITextInput*>(bar->GetChild("say"));
        ASSERT_NE(say, nullptr);
        // The tests expect a caret and send keys and compositions, which go to the focused input.
        UIRoot::inst()->SetFocus(say);
    }
    Parlor::Testing::Picture Frame(const char* keep) {
        Step();
        auto p = Parlor::Testing::ReadScreen();
        Parlor::Testing::KeepPicture(p, keep);
        return p;
    }
    static bool Dark(const Parlor::Testing::Picture& p, int x, int y) { return p.At(x, y).r < 100; }
    // The first column in [x0, x1) dark over most of the text line: the caret.
    static int CaretColumn(const Parlor::Testing::Picture& p, int x0, int x1, float top, float height) {
        for (int x = x0; x < x1; ++x) {
            int dark = 0;
            for (int y = int(top) + 1; y < int(top + height) - 1; ++y) dark += Dark(p, x, y);
            if (dark >= int(height) - 3) return x;
        }
        return -1;
    }
    // The input is centred vertically, so half the spare height lies above the line: with a line
    // height of 24 that is 9 + (30 - 24) / 2 = 12. The empty string is enough because just the
    // height is wanted.
    float LineTop() const { return BoxY + (BoxH - DrawContext::MeasureLine(*FontAtlas::Get(), "", 20, 1).height) / 2; }
    std::shared_ptr<UIComponent> bar;
    // Not owned: it is a child of bar and lives as long as bar does.
    UITextInput* say = nullptr;
};

TEST_F(TextInputPictureTest, LongTextScrollsSoTheCaretStaysInsideTheBox) {
    say->SetText("0123456789abcdefghijKLMNOP");
    float lineH = DrawContext::MeasureLine(*FontAtlas::Get(), "", 20, 1).height;
    // The text must be well over the box's width, at least 180 pixels, or the end and the start
    // would show much the same characters and the comparison at the bottom would mean little.
    ASSERT_GT(DrawContext::MeasureLine(*FontAtlas::Get(), say->text(), 20, 1).width, 1.5f * BoxW);
    std::vector<Parlor::Testing::Picture> shots;
    // The end comes first because SetText leaves the caret there, so that picture needs no key
    // press.
    for (const char* where : {"end", "home"}) {
        // Wrapped in a string because comparing two char pointers would compare addresses, not
        // text.
        if (std::string(where) == "home") {
            Engine::Input::InjectKey("home", true);
            // The press needs a step of its own to take effect; the release is then handled by the
            // step in Frame.
            Step();
            Engine::Input::InjectKey("home", false);
        }
        auto p = Frame(where == std::string("end") ? "textinput-scrolled-end.png" : "textinput-scrolled-home.png");
        int inkOutside = 0, inkLeft = 0, inkRight = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (!Dark(p, x, y)) continue;
                bool inside = x >= BoxX && x < BoxX + BoxW && y >= BoxY && y < BoxY + BoxH;
                inkOutside += !inside;
                inkLeft += inside && x < BoxX + 10;
                // Columns 128 to 137. The last two are left out so that the caret, which stands at
                // 139 in the first picture, is not taken for text.
                inkRight += inside && x >= BoxX + BoxW - 12 && x < BoxX + BoxW - 2;
            }
        EXPECT_EQ(inkOutside, 0) << where << ": the text is clipped to the box";
        EXPECT_GT(inkLeft, 10) << where << ": text reaches the box's left edge";
        EXPECT_GT(inkRight, 10) << where << ": text reaches the box's right edge";
        int caret = CaretColumn(p, BoxX, BoxX + BoxW, LineTop(), lineH);
        if (std::string(where) == "end")
            EXPECT_EQ(caret, BoxX + BoxW - 1) << "the caret at the end stands at the box's right edge, inside it";
        else
            EXPECT_EQ(caret, BoxX) << "home scrolls back to the start";
        shots.push_back(std::move(p));
    }
    // The end shows other characters than the start, not the start with the caret clamped to the edge.
    int differ = 0;
    // The first and last columns are skipped because the caret stands in one of them in each
    // picture and would count as a difference by itself.
    for (int y = BoxY; y < BoxY + BoxH; ++y)
        for (int x = BoxX + 1; x < BoxX + BoxW - 1; ++x) differ += Dark(shots[0], x, y) != Dark(shots[1], x, y);
    EXPECT_GT(differ, 100);
}

TEST_F(TextInputPictureTest, ACompositionIsDrawnUnderlinedAtTheCaretInsideTheText) {
    say->SetText("你好世界");
    // From the end of four characters back by two, so the caret stands between 好 and 世.
    say->MoveCaret(-2);
    // The 1 is the cursor inside the composition: after the "n" and before the "i".
    Engine::Input::InjectComposition("ni", 1);
    auto p = Frame("textinput-composition.png");
    FontAtlas* atlas = FontAtlas::Get();
    auto line = DrawContext::MeasureLine(*atlas, "", 20, 1);
    // Widths are measured with the same font size and scale as the input's, then added from BoxX.
    // That gives screen columns only while the text is not scrolled.
    float before = DrawContext::MeasureLine(*atlas, "你好", 20, 1).width;
    float comp = DrawContext::MeasureLine(*atlas, "ni", 20, 1).width;
    float n = DrawContext::MeasureLine(*atlas, "n", 20, 1).width;
    // The row two pixels below the baseline, which lies one ascent under the top of the line.
    int underline = int(LineTop() + line.ascent + 2);
    // One pixel is left off at each end, where a fractional width may cover a column just partly.
    for (int x = int(BoxX + before) + 1; x < int(BoxX + before + comp) - 1; ++x)
        EXPECT_TRUE(Dark(p, x, underline)) << "the composition is underlined at x " << x;
    // Three columns around the expected place allow for rounding, yet exclude a caret at either
    // end of the composition.
    int caret = CaretColumn(p, int(BoxX + before + n) - 1, int(BoxX + before + n) + 2, LineTop(), line.height);
    EXPECT_NE(caret, -1) << "the caret stands at the IME's cursor, after the n";
    int afterInk = 0; // 世界 moved right past the composition
    // Starts two pixels after the composition so that neither its last letter nor its underline is
    // counted.
    for (int y = BoxY; y < BoxY + BoxH; ++y)
        for (int x = int(BoxX + before + comp) + 2; x < BoxX + BoxW; ++x) afterInk += Dark(p, x, y);
    EXPECT_GT(afterInk, 40);
}

} // namespace
} // namespace UITest
