// Writes the seed corpora of the UI fuzz targets.
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Each target gets its own subfolder of the folder given.
    fs::path pkg = fs::path(argv[1]) / "ui_package", rich = fs::path(argv[1]) / "rich_text";
    fs::create_directories(pkg);
    fs::create_directories(rich);
    // The first package covers many child kinds and links between items: Main uses Btn directly
    // and as the list's default item, while its loader names "none", which the package does not
    // contain. The second puts a label at y 100 in a scroll pane 10 high, so the content lies
    // outside the view.
    const char* packages[] = {
        R"({"name": "P", "designResolution": [1280, 720], "items": [
            {"name": "Btn", "kind": "button", "width": 100, "height": 40,
             "controllers": [{"name": "button", "pages": ["up", "down"]}],
             "children": [{"name": "title", "kind": "label", "text": "开始", "width": 100, "height": 40,
                           "gears": [{"controller": "button", "visible": [0], "pages": {"1": {"alpha": 0.5}}}]}]},
            {"name": "Main", "width": 600, "height": 400, "background": "#ffffff",
             "children": [{"src": "Btn", "x": 10, "mode": "check"},
                          {"kind": "combobox", "items": ["a", "b"], "values": ["1", "2"], "selectedIndex": 1},
                          {"kind": "textinput", "restrict": "0-9", "password": true, "placeholder": "pin"},
                          {"kind": "slider", "min": 0, "max": 10, "value": 3, "width": 100, "height": 10},
                          {"kind": "list", "width": 100, "height": 100, "defaultItem": "ui://P/Btn", "numItems": 50},
                          {"kind": "richtext", "text": "<b>a</b><color=#ff0000>b</color>", "width": 200, "height": 40},
                          {"kind": "image", "texture": "a.png", "scale9": [1, 1, 1, 1]},
                          {"kind": "loader", "url": "ui://P/none"}]}]})",
        R"({"name": "S", "items": [{"name": "A", "kind": "scrollpane", "width": 10, "height": 10,
            "children": [{"kind": "label", "y": 100, "text": "x"}]}]})",
    };
    int i = 0;
    for (const char* s : packages) std::ofstream(pkg / ("seed" + std::to_string(i++))) << s;
    // Nested tags around multi-byte text, then stray angle brackets with a closing tag that was
    // never opened, then text without markup.
    const char* texts[] = {"<color=#ff0000>红<b>粗<i>斜</i></b></color>", "<size=40>big</size> < > </b>", "plain"};
    // Numbering restarts, so this folder also begins at seed0.
    i = 0;
    for (const char* s : texts) std::ofstream(rich / ("seed" + std::to_string(i++))) << s;
    return 0;
}
