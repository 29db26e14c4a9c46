// Packages read from `.ui.json`: the object tree, controllers and their
// page states, package-item extensions, removal, images from a bundle built
// with pack/, and the errors of malformed packages.
#include "UITestSupport.h"
#include "engine/content/AssetBundle.h"
#include "engine/ui/UIObjectFactory.h"
#include "pack/Archive.h"

#include <stb_image_write.h>

#include <fstream>

namespace UITest {
namespace {

// The package that most tests here load, so its numbers are the ones they check. Btn is an item of
// its own, and Panel places it through "src" with its own x, y, title and mode. Gears name a page
// in two ways: Btn's uses the page name "down", while "moving" uses the index keys "0" and "1".
const char* kPanel = R"({
  "name": "Main_View", "designResolution": [1280, 720],
  "items": [
    {"name": "Btn", "kind": "button", "width": 120, "height": 40,
     "controllers": [{"name": "button", "pages": ["up", "down"]}],
     "children": [
       {"name": "bg", "kind": "component", "width": 120, "height": 40, "background": "#336699",
        "gears": [{"controller": "button", "pages": {"down": {"alpha": 0.5}}}]},
       {"name": "title", "kind": "label", "width": 120, "height": 40, "align": "center"}]},
    {"name": "Panel", "width": 600, "height": 400, "pivotX": 0.5,
     "controllers": [{"name": "c1", "pages": ["one", "two"], "selectedIndex": 0}],
     "children": [
       {"name": "popup", "kind": "group", "children": [
          {"name": "btn_play", "src": "Btn", "x": 20, "y": 30, "title": "开始", "mode": "check"},
          {"name": "playerNum", "kind": "textinput", "x": 20, "y": 100, "width": 200, "height": 30, "restrict": "0-9"},
          {"name": "scriptName", "kind": "combobox", "x": 20, "y": 150, "width": 200, "height": 30,
           "items": ["甲", "乙", "丙"], "values": ["a", "b", "c"], "selectedIndex": 1, "visibleItemCount": 5}]},
       {"name": "pageTwo", "kind": "label", "text": "second", "gears": [{"controller": "c1", "visible": ["two"]}]},
       {"name": "moving", "kind": "label", "x": 5,
        "gears": [{"controller": "c1", "pages": {"0": {"x": 5, "text": "A"}, "1": {"x": 50, "text": "B"}}}]},
       {"name": "bar", "kind": "progressbar", "min": 0, "max": 200, "value": 50, "width": 100, "height": 10}]}
  ]})";

class UIPackageTest : public UIFixture {};

TEST_F(UIPackageTest, ItemsBecomeTreesOfTheirKinds) {
    UIPackage* pkg = Load(kPanel);
    // The first log line explains a failed load. The test for an empty log comes first because
    // lines[0] does not exist when nothing was logged.
    ASSERT_NE(pkg, nullptr) << (log.lines.empty() ? "" : log.lines[0].message);
    EXPECT_EQ(pkg->designWidth(), 1280);
    EXPECT_EQ(pkg->itemNames(), (std::vector<std::string>{"Btn", "Panel"}));
    auto panel = Make("Main_View", "Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->resourceURL, "ui://Main_View/Panel");
    EXPECT_EQ(panel->width, 600);
    EXPECT_FLOAT_EQ(panel->pivotX, 0.5f);
    // The path goes through the group "popup" before it reaches the button, so a group counts as a
    // step in a path.
    auto* play = dynamic_cast<UIButton*>(panel->GetChildByPath("popup.btn_play"));
    ASSERT_NE(play, nullptr) << "a src reference makes the referenced item";
    // Btn itself has no x, so this 20 can come only from the place that refers to it.
    EXPECT_EQ(play->x, 20);
    EXPECT_EQ(play->title(), "开始") << "the title reaches the button's title label";
    EXPECT_EQ(play->mode, ButtonMode::Check);
    ASSERT_NE(play->GetController("button"), nullptr);
    auto* combo = dynamic_cast<UIComboBox*>(panel->GetChildByPath("popup.scriptName"));
    ASSERT_NE(combo, nullptr);
    // Index 1 picks the second entry of both lists: "乙" from the texts and "b" from the values.
    EXPECT_EQ(combo->selectedIndex(), 1);
    EXPECT_EQ(combo->text(), "乙");
    EXPECT_EQ(combo->value(), "b");
    auto* bar = dynamic_cast<UIProgressBar*>(panel->GetChild("bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->value(), 50) << "value applies after min and max";
    // 50 within the range 0 to 200 gives 50 / 200 = 0.25.
    EXPECT_FLOAT_EQ(bar->percent(), 0.25f);
    EXPECT_NE(dynamic_cast<UITextInput*>(panel->GetChildByPath("popup.playerNum")), nullptr);

    auto again = Make("Main_View", "Panel");
    // Comparing addresses proves a second object only because the first is still held here; a
    // freed one could have its address used again.
    EXPECT_NE(again.get(), panel.get()) << "each CreateObject makes a fresh copy";
}

TEST_F(UIPackageTest, ControllersSwitchVisibilityAndProperties) {
    Load(kPanel);
    auto panel = Make("Main_View", "Panel");
    Controller* c1 = panel->GetController("c1");
    ASSERT_NE(c1, nullptr);
    auto* two = dynamic_cast<UILabel*>(panel->GetChild("pageTwo"));
    auto* moving = dynamic_cast<UILabel*>(panel->GetChild("moving"));
    // Page 0 is "one", and pageTwo's gear lists just "two", so the label starts hidden although
    // nothing has switched the page yet.
    EXPECT_FALSE(two->visible) << "the initial page applies when the object is made";
    EXPECT_EQ(moving->text(), "A");

    // Each entry is the pair of previous and new index as the listener reads them during the
    // event, which shows that both are already updated when it runs.
    std::vector<std::pair<int, int>> heard;
    c1->onChanged.Add([&](EventContext&) { heard.emplace_back(c1->previousIndex(), c1->selectedIndex()); });
    // Added after the recording listener and throws at each change. The exception must not leave
    // SetSelectedPage, or the test would end there, and the gears must still apply.
    c1->onChanged.Add([](EventContext&) { throw std::runtime_error("listener fails on purpose"); });
    // Switches by name: "two" is index 1, so this one change must show pageTwo and move "moving"
    // from 5 to 50.
    c1->SetSelectedPage("two");
    EXPECT_TRUE(two->visible);
    EXPECT_EQ(moving->x, 50);
    EXPECT_EQ(moving->text(), "B");
    c1->SetSelectedIndex(1); // the same page: nothing
    // There are two pages, so 0 and 1 are the valid indexes. 7 is refused with a log line and the
    // selection stays at 1, which the pair {1, 0} confirms later.
    c1->SetSelectedIndex(7);
    EXPECT_TRUE(log.Contains("page index 7 is out of range"));
    c1->SetSelectedIndex(0);
    EXPECT_FALSE(two->visible);
    // Four calls, two changes: 0 to 1 and back. A notification for the repeated page or for index
    // 7 would add another pair and fail this.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    // Two changes times one throwing listener makes two logged exceptions.
    EXPECT_EQ(log.CountOf(Engine::LogType::Exception), 2) << "a throwing listener is logged each time";

    auto* play = dynamic_cast<UIButton*>(panel->GetChildByPath("popup.btn_play"));
    // SetDown selects the page "down" on the button's own controller, and through it the gear on
    // "bg" sets alpha to 0.5. Panel's c1 takes no part.
    play->SetDown(true);
    EXPECT_EQ(play->GetController("button")->selectedPage(), "down");
    EXPECT_FLOAT_EQ(play->GetChild("bg")->alpha, 0.5f) << "a nested component's controller drives its own children";
}

TEST_F(UIPackageTest, UnknownItemsAndRemovedPackagesReadNull) {
    Load(kPanel);
    // A known package without the item and an unknown package both give null, so the log text is
    // what tells the two failures apart.
    EXPECT_EQ(UIPackage::CreateObject("Main_View", "Nope"), nullptr);
    EXPECT_TRUE(log.Contains("no item named 'Nope'"));
    EXPECT_EQ(UIPackage::CreateObject("Other", "Panel"), nullptr);
    EXPECT_TRUE(log.Contains("no package named 'Other'"));
    EXPECT_EQ(UIPackage::CreateObjectFromURL("Main_View/Panel"), nullptr);

    auto panel = Make("Main_View", "Panel");
    UIRoot::inst()->AddChild(panel);
    // These handles don't own the object. They turn false when it is disposed, even while a shared
    // pointer such as panel still keeps its memory.
    UIRef<UIObject> button(panel->GetChildByPath("popup.btn_play"));
    UIRef<UIComponent> handle(panel);
    ASSERT_TRUE(button);
    // Loaded as the survivor, so the removal below has one package to keep and one to drop.
    Load(R"({"name": "Keep", "items": [{"name": "A"}]})");
    UIPackage::RemoveAllPackagesExcept(std::vector<std::string>{"Keep"});
    // panel still owns the component here, so a false handle can only mean that it was disposed,
    // not that its memory was freed.
    EXPECT_FALSE(handle) << "objects of a removed package are disposed";
    EXPECT_FALSE(button) << "and so are their children";
    EXPECT_EQ(UIRoot::inst()->numChildren(), 0) << "and they left the stage";
    EXPECT_NE(UIPackage::GetByName("Keep"), nullptr);
    // The result is ignored; the call just has to return normally on a disposed tree.
    panel->GetChildByPath("popup.btn_play"); // the caller's own pointer stays safe to use
}

TEST_F(UIPackageTest, ItemsThatMakeEachOtherStopWithAnError) {
    // A list whose rows are the item that holds the list.
    Load(R"({"name": "P", "items": [{"name": "A", "width": 10, "height": 10, "children": [
        {"kind": "list", "width": 10, "height": 10, "defaultItem": "ui://P/A", "numItems": 3}]}]})");
    // Loading succeeds because the loop is closed by the list's "defaultItem" URL, which is
    // followed when objects are made. Making A makes a list, the list wants three rows of A, and
    // each row would hold another such list, so the maker must notice that it is already making A.
    // A loop through "src" is caught at load instead, as the malformed cases show.
    auto a = Make("P", "A");
    ASSERT_NE(a, nullptr) << "the outermost object is still made";
    EXPECT_TRUE(log.Contains("makes objects that make it again"));
}

TEST_F(UIPackageTest, MalformedPackagesNameThePackageAndTheField) {
    // A package text that must be refused, and a part of the message that must be logged for it.
    struct Case {
        const char* json;
        const char* error;
    };
    // Messages give the package, the file and the path of the bad field, counting from 0:
    // "items[0].children[1].width" is the second child of the first item. When no package name
    // could be read, as with "{", the file name takes its place. The expected text is matched as a
    // part of the line, so some cases leave out the beginning.
    const Case cases[] = {
        {"{", "UIPackage test.ui.json (test.ui.json): (top): not valid JSON"},
        {R"({"items": []})", "(test.ui.json): name: expected the package's name"},
        {R"({"name": "P"})", "UIPackage P (test.ui.json): items: expected a list"},
        {R"({"name": "P", "designResolution": [0, 5], "items": []})", "P (test.ui.json): designResolution:"},
        {R"({"name": "P", "items": [{"kind": "label"}]})", "P (test.ui.json): items[0].name:"},
        {R"({"name": "P", "items": [{"name": "A"}, {"name": "A"}]})", "items[1].name: a second item"},
        {R"({"name": "P", "items": [{"name": "A", "children": [{"kind": "label"}, {"kind": "label", "width": "wide"}]}]})",
         "P (test.ui.json): items[0].children[1].width: not a property of a label, or not text there"},
        {R"({"name": "P", "items": [{"name": "A", "kind": "gadget"}]})", "items[0].kind: unknown kind 'gadget'"},
        {R"({"name": "P", "items": [{"name": "A", "kind": "label", "bogus": 1}]})", "items[0].bogus: not a property"},
        {R"({"name": "P", "items": [{"name": "A", "x": [1]}]})", "items[0].x: expected a number, text or true/false"},
        {R"({"name": "P", "items": [{"name": "A", "children": [{"src": "B"}]}]})",
         "items[0].children[0].src: no item named 'B'"},
        {R"({"name": "P", "items": [{"name": "A", "children": [{"src": "A"}]}]})", "nested too deeply"},
        {R"({"name": "P", "items": [{"name": "A", "controllers": [{"name": "c", "pages": []}]}]})",
         "items[0].controllers[0].pages:"},
        {R"({"name": "P", "items": [{"name": "A", "children": [{"kind": "label", "gears": [{"controller": "c"}]}]}]})",
         "items[0].children[0].gears[0].controller: no controller 'c'"},
        {R"({"name": "P", "items": [{"name": "A", "controllers": [{"name": "c", "pages": ["a"]}],
             "children": [{"kind": "label", "gears": [{"controller": "c", "visible": ["zz"]}]}]}]})",
         "items[0].children[0].gears[0].visible[0]: no such page"},
        {R"({"name": "P", "items": [{"name": "A", "kind": "combobox", "items": ["a", 2]}]})",
         "items[0].items[1]: expected text"},
        {R"({"name": "P", "items": [{"name": "A", "kind": "image", "scale9": [1, 2]}]})", "items[0].scale9:"},
        {R"({"name": "P", "items": [{"name": "A", "kind": "label", "children": []}]})",
         "items[0].children: only components"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check of a later one.
        log.lines.clear();
        // The JSON is printed on failure because the cases have no names of their own.
        EXPECT_EQ(Load(c.json), nullptr) << c.json;
        EXPECT_TRUE(log.Contains(c.error)) << c.json << "\n  got: " << (log.lines.empty() ? "" : log.lines[0].message);
        // A refused package must leave nothing registered; most cases share the name P, so a
        // leftover would also disturb those that follow.
        EXPECT_EQ(UIPackage::GetByName("P"), nullptr);
    }
}

// A component class of the application, made for one package item.
struct Extended : UIButton {
    // Shared by the instances and kept between tests, so a test sets it to 0 before counting.
    static inline int constructed = 0;
    void OnConstructed() override {
        // The button's own step runs first, so title() is read from a button that has finished its
        // setup.
        UIButton::OnConstructed();
        ++constructed;
        seenTitle = title(); // the reader has filled it by now
    }
    // A copy taken inside OnConstructed. Comparing it later proves that the title was there at
    // that moment and was not set afterwards.
    std::string seenTitle;
};

TEST_F(UIPackageTest, PackageItemExtensionsMakeTheObjects) {
    Load(kPanel);
    Extended::constructed = 0;
    // Registered after the package was loaded, and still used below: the extension is looked up
    // when an object is made, not when the package is read.
    UIObjectFactory::SetPackageItemExtension("ui://Main_View/Btn", [] { return std::make_unique<Extended>(); });
    auto panel = Make("Main_View", "Panel");
    auto* play = dynamic_cast<Extended*>(panel->GetChildByPath("popup.btn_play"));
    ASSERT_NE(play, nullptr) << "a reference to the item is made by the extension too";
    // Panel holds one reference to Btn, and Panel itself has no extension, so exactly one Extended
    // is built.
    EXPECT_EQ(Extended::constructed, 1);
    // "开始" is written at the reference in Panel, not in Btn, so the reference's own properties are
    // applied before OnConstructed runs.
    EXPECT_EQ(play->seenTitle, "开始");

    // A creator of the wrong kind is refused: the plain kind is made instead.
    UIObjectFactory::SetPackageItemExtension("ui://Main_View/Btn", [] { return std::make_unique<UILabel>(); });
    // The second registration for the same URL replaced the first, so the label creator is asked
    // here. Its result is no button, and a plain UIButton comes back.
    auto btn = Make<UIButton>("Main_View", "Btn");
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(dynamic_cast<Extended*>(btn.get()), nullptr);
    EXPECT_TRUE(log.Contains("made an object of another kind"));
}

// Encodes a w by h picture of one colour as PNG bytes in memory. The colour is written as red,
// green, blue, alpha from the high byte down: 0xFF0000FF is opaque red.
std::string Png(int w, int h, uint32_t rgba) {
    std::vector<unsigned char> px;
    for (int i = 0; i < w * h; ++i)
        for (int s : {24, 16, 8, 0}) px.push_back((unsigned char)(rgba >> s));
    std::string out;
    // The encoder hands its output to the callback, which appends it to out through ctx. The last
    // argument is the row length in bytes: four per pixel.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

TEST_F(UIPackageTest, ImagesComeFromThePackagesBundle) {
    std::string ui = R"({"name": "Pics", "items": [
        {"name": "bg", "kind": "image", "texture": "Assets/UI/bg.png", "width": 64, "height": 64, "scale9": [4, 4, 4, 4]},
        {"name": "Card", "width": 200, "height": 100, "children": [
           {"src": "bg", "width": 200, "height": 100},
           {"name": "gone", "kind": "image", "texture": "Assets/UI/missing.png", "width": 10, "height": 10},
           {"name": "gone2", "kind": "image", "texture": "Assets/UI/missing.png", "width": 10, "height": 10},
           {"name": "icon", "kind": "loader", "url": "ui://Pics/bg", "width": 16, "height": 16}]}]})";
    std::string png = Png(16, 16, 0xFF0000FF);
    // The archive takes pointers to the contents, so ui and png must still exist during this call.
    std::string zip = Parlor::Pack::BuildArchive({{"Assets/UI/Pics.ui.json", &ui}, {"Assets/UI/bg.png", &png}}, true);
    auto path = temp / "ui.bundle";
    // The unnamed stream closes at the end of the statement, which puts the whole file on disk
    // before it is loaded. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << zip;
    auto* bundle = Engine::AssetBundle::LoadFromFile(path.string());
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(UIPackage::AddPackage(bundle, "Assets/UI/Pics.ui.json"), nullptr);

    auto card = Make("Pics", "Card");
    ASSERT_NE(card, nullptr);
    // The reference to "bg" has no name of its own, so it is fetched by position.
    auto* bg = dynamic_cast<UIImage*>(card->GetChildAt(0));
    ASSERT_TRUE(bg && bg->texture);
    EXPECT_FLOAT_EQ(bg->slice[0], 4) << "the item's 9-slice comes with the reference";
    EXPECT_EQ(dynamic_cast<UIImage*>(card->GetChild("gone"))->texture, nullptr);
    // No Step runs between making the card and this check, so the loader has to finish while the
    // card is being made.
    EXPECT_EQ(dynamic_cast<Loader*>(card->GetChild("icon"))->state(), LoaderState::Loaded);
    // A second card tries the missing image twice more. Four failed uses in total must still leave
    // one log line.
    Make("Pics", "Card");
    EXPECT_EQ(log.Count("image Assets/UI/missing.png is not in the package's bundle"), 1) << "logged once";

    UIRoot::inst()->AddChild(card);
    DrawList list;
    Stage::BuildDrawList(list);
    ASSERT_EQ(list.batches.size(), 1u) << "one texture, one batch; the missing images add nothing";
    EXPECT_EQ(list.batches[0].texture.texture.Get(), bg->texture->nativeTexture().Get());
    // The card has no background, so it adds no quad: nine come from the sliced image and one from
    // the icon.
    EXPECT_EQ(list.quadCount(), 9 + 1) << "nine slices and the loader's quad";
    // The corner slice keeps its 4 texture pixels.
    const DrawVertex& v = list.vertices[0];
    EXPECT_FLOAT_EQ(list.vertices[1].x - v.x, 4);
    // The image is stretched from 16 to 200 pixels wide, yet the first slice stays 4 wide and
    // samples 4 / 16 = 0.25 of the texture. Plain stretching would make those 4 pixels 50 wide.
    EXPECT_FLOAT_EQ(list.vertices[1].u, 4.0f / 16);
    // Done last, because the checks above still read the texture that came from the bundle.
    bundle->Unload(true);
}

TEST_F(UIPackageTest, BuiltInPackagesReadImagesFromTheirOwnFolder) {
    std::filesystem::create_directories(data() / "ui" / "img");
    // Width and height differ, so the size checks below would notice if they were swapped.
    std::ofstream(data() / "ui" / "img" / "dot.png", std::ios::binary) << Png(4, 2, 0x00FF00FF);
    // This file exists but is no image, which gives another message than a file that is not there.
    std::ofstream(data() / "ui" / "img" / "bad.png", std::ios::binary) << "not a picture";
    // A valid picture one folder above the package. Because it could be decoded, a null texture
    // for "../secret.png" shows that the path was refused, not that the file was bad.
    std::ofstream(data() / "secret.png", std::ios::binary) << Png(1, 1, 0xFFFFFFFF);
    std::ofstream(data() / "ui" / "Skin.ui.json") << R"({"name": "Skin", "items": [
        {"name": "dot", "kind": "image", "texture": "img/dot.png", "width": 8, "height": 4},
        {"name": "Card", "width": 100, "height": 100, "children": [
           {"src": "dot"},
           {"name": "icon", "kind": "loader", "url": "ui://Skin/dot", "y": 10, "width": 8, "height": 4},
           {"name": "missing", "kind": "image", "texture": "img/none.png"},
           {"name": "bad", "kind": "image", "texture": "img/bad.png"},
           {"name": "outside", "kind": "image", "texture": "../secret.png"}]}]})";
    // The package path starts at the data folder, while image paths start at the package's own
    // folder: "img/dot.png" becomes ui/img/dot.png.
    ASSERT_NE(UIPackage::AddPackageFromFile("ui/Skin.ui.json"), nullptr);
    auto card = Make("Skin", "Card");
    ASSERT_NE(card, nullptr);
    auto* dot = dynamic_cast<UIImage*>(card->GetChildAt(0));
    ASSERT_TRUE(dot && dot->texture);
    auto* native = dynamic_cast<Engine::Texture2D*>(dot->texture->nativeTexture().Get());
    ASSERT_NE(native, nullptr) << "ui/img/dot.png, beside the package";
    EXPECT_EQ(native->width(), 4);
    EXPECT_EQ(native->height(), 2);
    // The referenced image and the loader reach the file in different ways but must get the same
    // texture object, which also lets them share a batch below.
    EXPECT_EQ(dynamic_cast<Loader*>(card->GetChild("icon"))->texture(), dot->texture) << "one texture per file";
    for (const char* name : {"missing", "bad", "outside"})
        EXPECT_EQ(dynamic_cast<UIImage*>(card->GetChild(name))->texture, nullptr) << name;
    EXPECT_TRUE(log.Contains("image img/none.png is not in the packaged data folder (ui/img/none.png)"));
    EXPECT_TRUE(log.Contains("image img/bad.png (ui/img/bad.png) the image cannot be decoded"));
    EXPECT_TRUE(log.Contains("image ../secret.png is not in the packaged data folder")) << "no way out of it";

    UIRoot::inst()->AddChild(card);
    DrawList list;
    Stage::BuildDrawList(list);
    ASSERT_EQ(list.batches.size(), 1u);
    EXPECT_EQ(list.batches[0].texture.texture.Get(), native);
    // One quad for the unsliced image and one for the loader; the three images without a texture
    // add none.
    EXPECT_EQ(list.quadCount(), 2);

    // Taken before the removal because native dangles afterwards; held reads null once the texture
    // is destroyed.
    Engine::Ref<Engine::Object> held(native);
    UIPackage::RemovePackage("Skin");
    EXPECT_EQ(held.Get(), nullptr) << "the package's own textures go with it";
}

} // namespace
} // namespace UITest
