// The frame's draw list on the CPU: CJK glyphs rasterised into the atlas and
// placed inside their label, batching by atlas page and texture, clipping,
// a 10,000-row virtual list drawing only its window, and rich text runs.
#include "UITestSupport.h"
#include "engine/ui/RichText.h"

#include <stb_image_write.h>

#include <cstdlib>

namespace UITest {
namespace {

class UIDrawTest : public UIFixture {
protected:
    // Builds from the stage as it stands now. Most tests here never step a frame, so a change to
    // an object has to show in the very next list.
    DrawList Build() {
        DrawList list;
        Stage::BuildDrawList(list);
        return list;
    }
};

// Sum of atlas coverage under a quad's uv rectangle.
long Coverage(const DrawList& list, size_t quad) {
    // Four vertices to a quad. v[0] is the top left corner and v[2] the bottom right one, so the
    // two give the whole rectangle.
    const DrawVertex* v = &list.vertices[quad * 4];
    FontAtlas* atlas = FontAtlas::Get();
    const auto& page = atlas->Page(0);
    long sum = 0;
    int n = FontAtlas::kPageSize;
    // The uv values run from 0 to 1, so the page size turns them into texels. Coverage is 0 to 255
    // a texel: a sum above 1000 needs at least four of them.
    for (int y = int(v[0].v * n); y < int(v[2].v * n); ++y)
        for (int x = int(v[0].u * n); x < int(v[2].u * n); ++x) sum += page[size_t(y * n + x)];
    return sum;
}

// Paints a draw list's atlas quads into an RGB picture (nearest texel, alpha
// blend; engine textures are skipped), as the render layer would.
std::vector<uint8_t> Paint(const DrawList& list, int w, int h) {
    // Starts as white paper, three bytes a pixel.
    std::vector<uint8_t> rgb(size_t(w * h * 3), 255);
    const auto& page = FontAtlas::Get()->Page(0);
    int n = FontAtlas::kPageSize;
    for (const DrawBatch& b : list.batches) {
        if (b.texture.atlasPage != 0) continue;
        // Six indices make a quad, so an index position divided by 6 is its number: firstIndex 12
        // with indexCount 6 is quad 2, vertices 8 to 11. This holds as long as the indices list
        // the quads in the order of their vertices.
        for (uint32_t q = b.firstIndex / 6; q < (b.firstIndex + b.indexCount) / 6; ++q) {
            const DrawVertex* v = &list.vertices[q * 4];
            // Limited to the picture, so a quad that reaches beyond it cannot write outside the
            // buffer.
            for (int y = std::max(0, int(v[0].y)); y < std::min(h, int(v[2].y)); ++y)
                for (int x = std::max(0, int(v[0].x)); x < std::min(w, int(v[2].x)); ++x) {
                    // Takes the pixel's centre, hence the 0.5, and maps its place across the quad
                    // to the same place across the uv rectangle.
                    float tu = v[0].u + (v[2].u - v[0].u) * (x + 0.5f - v[0].x) / (v[2].x - v[0].x);
                    float tv = v[0].v + (v[2].v - v[0].v) * (y + 0.5f - v[0].y) / (v[2].y - v[0].y);
                    // Glyph coverage times the colour's own alpha, which is the lowest byte of
                    // rgba.
                    float a = page[size_t(int(tv * n) * n + int(tu * n))] / 255.0f * float(v[0].rgba & 0xFF) / 255;
                    for (int c = 0; c < 3; ++c) {
                        auto& p = rgb[size_t((y * w + x) * 3 + c)];
                        // The shift is 24, 16 and 8 for c = 0, 1 and 2, which picks red, green and
                        // blue. The first vertex's colour stands for the whole quad.
                        p = uint8_t(p * (1 - a) + float((v[0].rgba >> (24 - 8 * c)) & 0xFF) * a);
                    }
                }
        }
    }
    return rgb;
}

TEST_F(UIDrawTest, ACjkLabelPutsInkedGlyphsInsideItsRectangle) {
    ASSERT_NE(FontAtlas::Get(), nullptr) << "fonts-noto-cjk provides the default font";
    Load(R"({"name": "T", "items": [{"name": "Card", "width": 400, "height": 200, "background": "#ffffff",
        "children": [{"name": "l", "kind": "label", "x": 40, "y": 30, "width": 300, "height": 80, "fontSize": 32,
                      "text": "你好，世界", "color": "#102030"}]}]})");
    auto card = Make("T", "Card");
    // Puts the label at (140, 80) on the stage, reaching to (440, 160). The bounds below are these
    // numbers.
    card->SetXY(100, 50);
    UIRoot::inst()->AddChild(card);
    DrawList list = Build();
    ASSERT_EQ(list.batches.size(), 1u) << "the background uses the atlas's white texel: one batch";
    ASSERT_EQ(list.quadCount(), 1 + 5) << "one fill and five glyphs";
    // Quad 0 is the card's background; the glyphs are quads 1 to 5.
    for (size_t q = 1; q < 6; ++q) {
        const DrawVertex* v = &list.vertices[q * 4];
        EXPECT_GE(v[0].x, 140);
        EXPECT_GE(v[0].y, 80);
        EXPECT_LE(v[2].x, 440);
        EXPECT_LE(v[2].y, 160);
        // A colour of six digits is opaque: #102030 gains FF as its alpha.
        EXPECT_EQ(v[0].rgba, 0x102030FFu);
        EXPECT_GT(Coverage(list, q), 1000) << "glyph " << q << " has ink in the atlas";
    }
    // Counted before a second build of the same text, which must find its glyphs in the atlas and
    // add none.
    int glyphs = FontAtlas::Get()->glyphCount();
    Build();
    EXPECT_EQ(FontAtlas::Get()->glyphCount(), glyphs) << "glyphs are rasterised once";

    // Painted as the render layer would: dark ink inside the label's rectangle, none outside the card.
    auto rgb = Paint(list, 640, 360);
    int inked = 0, outside = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            // Looks at red alone. The text's red is 16 on white 255, so a pixel falls below 128
            // once its coverage passes about 53 %; fainter edge pixels are not counted.
            bool dark = rgb[size_t((y * 640 + x) * 3)] < 128;
            bool inLabel = x >= 140 && x < 440 && y >= 80 && y < 160;
            (inLabel ? inked : outside) += dark;
        }
    EXPECT_GT(inked, 500);
    EXPECT_EQ(outside, 0);
    // The picture, to look at (UI_PICTURE_DIR, else the test's temporary folder).
    const char* dir = std::getenv("UI_PICTURE_DIR");
    auto out = (dir ? std::filesystem::path(dir) : temp.path()) / "ui_cjk_label.png";
    stbi_write_png(out.c_str(), 640, 360, 3, rgb.data(), 640 * 3);
}

TEST_F(UIDrawTest, BatchesFollowTextureChangesAndClipsCutQuads) {
    Load(R"({"name": "T", "items": [{"name": "Box", "width": 100, "height": 50, "clip": true, "children": [
        {"kind": "component", "width": 300, "height": 20, "background": "#ff0000"},
        {"kind": "component", "x": 200, "width": 20, "height": 20, "background": "#00ff00"},
        {"kind": "label", "y": 20, "width": 300, "height": 40, "text": "ab"}]}]})");
    auto box = Make("T", "Box");
    UIRoot::inst()->AddChild(box);
    DrawList list = Build();
    EXPECT_EQ(list.batches.size(), 1u);
    // The red fill and the two letters. Fills and glyphs share an atlas page, which is why they
    // also fit in one batch.
    EXPECT_EQ(list.quadCount(), 1 + 2) << "the green fill lies outside the clip and is dropped";
    // Vertex 1 is the top right corner of the red fill, which would lie at x 300 uncut.
    EXPECT_FLOAT_EQ(list.vertices[1].x, 100) << "the red fill is cut at the clip's edge";
    // The label reaches from y 20 to 60, past the clip's lower edge at 50.
    for (auto& v : list.vertices) EXPECT_LE(v.y, 50);
    EXPECT_EQ(list.indices.size(), size_t(list.quadCount()) * 6);

    box->alpha = 0;
    EXPECT_EQ(Build().quadCount(), 0) << "transparent objects draw nothing";
}

TEST_F(UIDrawTest, AVirtualListOfTenThousandRowsMakesAndDrawsOnlyItsWindow) {
    Load(R"({"name": "L", "items": [
        {"name": "Row", "width": 300, "height": 40, "children": [
           {"name": "title", "kind": "label", "width": 300, "height": 40, "fontSize": 20}]},
        {"name": "List", "kind": "list", "width": 300, "height": 400, "defaultItem": "ui://L/Row", "lineGap": 0}]})");
    auto list = Make<UIList>("L", "List");
    ASSERT_NE(list, nullptr);
    // Called with the item's index and a row object that may have shown another item before, so it
    // has to set everything that depends on the index.
    list->itemRenderer = [](int i, UIObject* row) {
        dynamic_cast<UILabel*>(dynamic_cast<UIComponent*>(row)->GetChild("title"))->SetText(std::to_string(i));
    };
    // Made virtual before it gets its count. The 10,000 then only sizes the scroll area, 10000 *
    // 40 = 400000, while the children stay at the ten rows that fit and one more.
    list->SetVirtual();
    list->SetNumItems(10000);
    UIRoot::inst()->AddChild(list);
    EXPECT_LE(list->numChildren(), 11) << "rows for 400 pixels of 40-pixel rows";
    EXPECT_FLOAT_EQ(list->scrollPane()->contentHeight(), 400000);
    DrawList drawn = Build();
    EXPECT_LE(drawn.quadCount(), 11 * 4) << "at most four digits per visible row";
    // Ten rows fill the view, and each shows at least one digit.
    EXPECT_GE(drawn.quadCount(), 10);

    list->ScrollToView(5000);
    EXPECT_LE(list->numChildren(), 11);
    // ItemOf gives the row object now showing an item, and null for an item outside the window.
    auto* row = dynamic_cast<UIComponent*>(list->ItemOf(5000));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(dynamic_cast<UILabel*>(row->GetChild("title"))->text(), "5000");
    int clicked = -1;
    // IndexOf must give the item's index and not the row's place among the children, which is
    // never above 10 here.
    list->onClickItem.Add([&](EventContext& e) { clicked = list->IndexOf(e.item); });
    Click(row);
    EXPECT_EQ(clicked, 5000) << "a click on a scrolled row names its index";
    float before = list->scrollPane()->posY();
    Engine::Input::InjectMouseMove(CentreOf(list.get()));
    Engine::Input::InjectMouseScroll({0, -2});
    Step();
    // Two notches scroll 80 pixels, so 40 for each, the height of one row.
    EXPECT_FLOAT_EQ(list->scrollPane()->posY(), before + 80) << "the wheel scrolls the list under the pointer";
    // A drag scrolls it too, and the row it started on takes no click.
    before = list->scrollPane()->posY();
    // Reset, or the 5000 from the earlier click would hide whether the drag clicked anything.
    clicked = -1;
    Engine::Vector2 from = CentreOf(list.get());
    Press(from);
    MoveTo({from.x, from.y + 120});
    Release({from.x, from.y + 120});
    EXPECT_FLOAT_EQ(list->scrollPane()->posY(), before + 120);
    EXPECT_EQ(clicked, -1);
    EXPECT_LE(list->numChildren(), 11) << "rows are reused as it scrolls";
    // Far beyond the end. The furthest valid position is 400000 - 400 = 399600, where row 9999 is
    // the last in view.
    list->scrollPane()->SetPos(0, 1e9f);
    EXPECT_NE(list->ItemOf(9999), nullptr) << "the scroll is clamped to the last row";
}

// A label keeps its layout and last quads between frames; whatever changes,
// it must draw exactly what a label drawn for the first time draws.
TEST_F(UIDrawTest, AKeptLabelDrawsWhatAFreshOneDraws) {
    auto clip = std::make_shared<UIComponent>();
    clip->SetSize(300, 100);
    clip->clipChildren = true;
    UIRoot::inst()->AddChild(clip);
    // The common starting state of the kept label and of every fresh one.
    auto setup = [](UILabel& l) {
        l.SetSize(200, 60);
        l.SetText("你好，世界");
        l.fontSize = 24;
    };
    auto kept = std::make_shared<UILabel>();
    setup(*kept);
    clip->AddChild(kept);
    // A change either touches the kept label or the surroundings both labels share. The other
    // function is null and is skipped.
    struct Change {
        const char* what;
        std::function<void(UILabel&)> apply;
        std::function<void()> stage; // applied once, for both labels
    };
    // The changes add up, since nothing is undone between rounds: from "centred" on, every round
    // also has the new text, colour and size. For the cut, the label spans 200 to 400 with its
    // text centred on 300, right at the clip's edge.
    const Change changes[] = {
        {"text", [](UILabel& l) { l.SetText("再见"); }, nullptr},
        {"colour", [](UILabel& l) { l.color = 0xFF0000FF; }, nullptr},
        {"size", [](UILabel& l) { l.fontSize = 30; }, nullptr},
        {"moved", [](UILabel& l) { l.SetXY(10.5f, 3); }, nullptr},
        {"centred", [](UILabel& l) { l.align = AlignH::Center; }, nullptr},
        {"cut by the clip", [](UILabel& l) { l.SetXY(200, 3); }, nullptr},
        {"parent alpha", nullptr, [&] { clip->alpha = 0.5f; }},
        {"scale", nullptr, [] { UIRoot::inst()->SetContentScale(2); }},
        {"atlas started over", nullptr, [] { FontAtlas::ResetAll(); }},
    };
    for (const Change& c : changes) {
        Build(); // the kept label's layout is warm
        if (c.apply) c.apply(*kept);
        if (c.stage) c.stage();
        DrawList got = Build();
        // A fresh label in the same place, in the same state.
        auto fresh = std::make_shared<UILabel>();
        setup(*fresh);
        fresh->SetXY(kept->x, kept->y);
        // Only the fields that some change touches are copied. A new change to another field needs
        // its copy here, or the two labels would differ for that reason alone.
        fresh->SetText(kept->text()), fresh->color = kept->color, fresh->fontSize = kept->fontSize;
        fresh->align = kept->align;
        // The labels take turns under the same clip, so each list holds one label and vertex i
        // means the same corner in both.
        clip->RemoveChild(kept.get());
        clip->AddChild(fresh);
        DrawList want = Build();
        clip->RemoveChild(fresh.get());
        clip->AddChild(kept);
        // Stops here on a mismatch, because the loop below uses one index for both lists. The next
        // check keeps two empty lists from passing as equal.
        ASSERT_EQ(got.vertices.size(), want.vertices.size()) << c.what;
        ASSERT_GT(want.vertices.size(), 0u) << c.what;
        for (size_t i = 0; i < want.vertices.size(); ++i) {
            const DrawVertex &g = got.vertices[i], &w = want.vertices[i];
            // Exact equality, with no tolerance: reused quads must be the same numbers as newly
            // laid out ones. The uv values matter most after the atlas has started over, when old
            // ones may point at other glyphs.
            EXPECT_TRUE(g.x == w.x && g.y == w.y && g.u == w.u && g.v == w.v && g.rgba == w.rgba)
                << c.what << ", vertex " << i;
        }
        EXPECT_EQ(got.batches.size(), want.batches.size()) << c.what;
    }
}

TEST(RichText, TagsMakeStyledRunsAndAnythingElseStaysText) {
    // Opaque black at size 20, neither bold nor italic. S(0xFF, ...) in the cases is the same
    // black.
    TextStyle base{0x000000FF, 20, false, false};
    struct Case {
        const char* source;
        std::vector<std::pair<std::string, TextStyle>> runs;
    };
    auto S = [&](uint32_t c, float size, bool b, bool i) { return TextStyle{c, size, b, i}; };
    // Closing an inner tag returns to the style around it, and a tag left open lasts to the end of
    // the text. A tag with a bad value, an unknown name or no opening stays in the text and does
    // not split its run. Empty text gives no run at all, not an empty one.
    const Case cases[] = {
        {"plain", {{"plain", base}}},
        {"a<color=#ff0000>红</color>b", {{"a", base}, {"红", S(0xFF0000FF, 20, false, false)}, {"b", base}}},
        {"<b><i>x</i>y</b>", {{"x", S(0xFF, 20, true, true)}, {"y", S(0xFF, 20, true, false)}}},
        {"<size=40>big</size>", {{"big", S(0xFF, 40, false, false)}}},
        {"<color=#11223344>c", {{"c", S(0x11223344, 20, false, false)}}},
        {"<color=red>x</color>", {{"<color=red>x</color>", base}}},
        {"<size=0>x", {{"<size=0>x", base}}},
        {"a</b>c", {{"a</b>c", base}}},
        {"1 < 2 > 0", {{"1 < 2 > 0", base}}},
        {"<b>open", {{"open", S(0xFF, 20, true, false)}}},
        {"<unknown>x", {{"<unknown>x", base}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        auto runs = ParseRichText(c.source, base);
        // Must hold before the loop, which indexes the expected runs by the parsed ones.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.source;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].first) << c.source;
            EXPECT_EQ(runs[i].style, c.runs[i].second) << c.source << " run " << i;
        }
    }
}

TEST_F(UIDrawTest, RichLabelsDrawEachRunInItsStyle) {
    auto label = std::make_shared<UIRichText>();
    label->SetSize(400, 100);
    label->SetText("a<color=#ff0000>b</color><b>c</b>");
    UIRoot::inst()->AddChild(label);
    DrawList list = Build();
    ASSERT_EQ(list.quadCount(), 1 + 1 + 2) << "bold draws its glyph twice";
    // Vertex 4 is the first corner of the second quad, the red b. The a before it keeps the
    // label's own colour.
    EXPECT_EQ(list.vertices[4].rgba, 0xFF0000FFu);
    EXPECT_EQ(list.vertices[0].rgba, 0x000000FFu);
}

// A taller run later in a line lowers the whole line's baseline: the small
// glyph sits where it sits when the tall run comes first.
TEST_F(UIDrawTest, ALineSharesOneBaselineWhereverItsTallestRunStands) {
    auto smallGlyphY = [&](const char* text, size_t quad) {
        auto label = std::make_shared<UIRichText>();
        label->SetSize(400, 100);
        label->SetText(text);
        UIRoot::inst()->AddChild(label);
        DrawList list = Build();
        // Taken off the stage again, so the next call draws its own label alone.
        UIRoot::inst()->RemoveChild(label.get());
        EXPECT_EQ(list.quadCount(), 2) << text;
        // Vertex 2 of a quad is its bottom right corner. The small glyph is the same in both
        // texts, so equal bottoms mean equal baselines. With any other quad count the index could
        // be out of range, so -1 is returned.
        return list.quadCount() == 2 ? list.vertices[quad * 4 + 2].y : -1.0f;
    };
    // The small glyph is quad 0 when it comes first and quad 1 when it follows the tall one.
    EXPECT_EQ(smallGlyphY("一<size=48>一</size>", 0), smallGlyphY("<size=48>一</size>一", 1));
}

// An empty line between lines (or before the first) is one line tall: the
// last glyph drops by whole lines against the text without it.
TEST_F(UIDrawTest, BlankLinesTakeTheirRunsLineHeight) {
    auto lastGlyphTop = [&](const char* text) {
        auto label = std::make_shared<UIRichText>();
        label->SetSize(400, 300);
        label->fontSize = 20;
        label->SetText(text);
        UIRoot::inst()->AddChild(label);
        DrawList list = Build();
        UIRoot::inst()->RemoveChild(label.get());
        // Four from the end is the first vertex of the last quad, the top left corner of the last
        // glyph.
        return list.quadCount() > 0 ? list.vertices[list.vertices.size() - 4].y : -1.0f;
    };
    const float line20 = FontAtlas::Get()->LineHeight(20), line40 = FontAtlas::Get()->LineHeight(40);
    struct Case {
        const char *text, *without;
        float drop;
    };
    // A blank line takes its height from the run its line break is in: the last case breaks inside
    // size 40 and drops by that line height, although both visible glyphs have size 20.
    const Case cases[] = {
        {"一\n\n二", "一\n二", line20},
        {"\n二", "二", line20},
        {"一\n\n\n二", "一\n二", 2 * line20},
        {"一\n<size=40>\n</size>二", "一\n二", line40},
    };
    // Only the difference between the two texts counts, so where the first line starts does not
    // matter. One pixel of deviation is allowed.
    for (const Case& c : cases) EXPECT_NEAR(lastGlyphTop(c.text) - lastGlyphTop(c.without), c.drop, 1.0f) << c.text;
}

// Text near a clip's edge: wherever the edge falls (whole or fractional
// pixels), no quad reaches past it, and the glyphs it does not reach are
// drawn as they are with no clip near.
TEST_F(UIDrawTest, TextAtAClipEdgeNeverDrawsPastIt) {
    auto clip = std::make_shared<UIComponent>();
    clip->clipChildren = true;
    UIRoot::inst()->AddChild(clip);
    auto label = std::make_shared<UILabel>();
    // A fractional position, so that the glyph edges need not fall on whole pixels.
    label->SetXY(10.3f, 5.6f);
    label->SetSize(400, 40);
    label->SetText("你好世界");
    label->singleLine = true;
    clip->AddChild(label);
    // Wide enough to cut nothing. This layout is the reference for every clipped one below.
    clip->SetSize(1000, 100);
    DrawList free = Build();
    ASSERT_EQ(free.quadCount(), 4);
    // The second vertex from the end is the bottom right corner of the last quad, so this is the
    // right edge of the text.
    float right = free.vertices[free.vertices.size() - 2].x;
    // Moves the edge from 3 pixels inside the last glyph to 3 beyond it in quarter pixels, 25
    // positions in all.
    for (float edge = right - 3; edge <= right + 3; edge += 0.25f) {
        clip->SetSize(edge, 100);
        DrawList list = Build();
        for (size_t i = 0; i < list.vertices.size(); ++i) {
            EXPECT_LE(list.vertices[i].x, edge) << "clip edge " << edge << ", vertex " << i;
            if (i < 12) { // the first three glyphs stay clear of the edge
                // Exact equality: a clip that cuts the fourth glyph must not shift or round the
                // three before it.
                EXPECT_EQ(list.vertices[i].x, free.vertices[i].x) << "clip edge " << edge << ", vertex " << i;
            }
        }
    }
}

} // namespace
} // namespace UITest
