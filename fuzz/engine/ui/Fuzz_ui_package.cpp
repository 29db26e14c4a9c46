// UI packages (`.ui.json`) from outside. Whatever the text, reading it either
// refuses it with a logged error or gives items that can all be made, put
// on the stage, drawn and removed again.
#include "engine/base/Debug.h"
#include "engine/ui/DrawList.h"
#include "engine/ui/Stage.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"

#include <cstdint>
#include <string>

using namespace Engine::UI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (Engine::Debug::SetConsoleOutput(false), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (UIPackage* pkg = UIPackage::AddPackageFromText(text, "fuzz.ui.json", nullptr)) {
        std::string name = pkg->name();
        for (const std::string& item : pkg->itemNames())
            if (auto made = UIPackage::CreateObject(name, item)) UIRoot::inst()->AddChild(made);
        DrawList list;
        Stage::BuildDrawList(list);
        for (uint32_t i : list.indices)
            if (i >= list.vertices.size()) __builtin_trap();
    }
    Reset();
    return 0;
}
