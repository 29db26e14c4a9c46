#pragma once
// Sorting layers: named bands the transparent pass draws in turn, lowest
// value first (so a higher layer lands on top); inside one, renderers draw by
// their sortingOrder (lower first), then by render queue, then back to front.
//
// There is always "Default" (id 0, value 0). Scripts add more with Add; each
// goes after the others. An id is a stable hash of the name, so it is the
// same on every run. The layers last until the engine stops.
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct SortingLayerInfo {
    int id = 0;
    std::string name;
    int value = 0; // drawing position: its index in `layers`
};

class SortingLayer {
public:
    // By value, "Default" first.
    static std::vector<SortingLayerInfo> layers();
    // 0 (Default's id) for a name that is no layer.
    static int NameToID(std::string_view name);
    // "" for an id that is no layer.
    static std::string IDToName(int id);
    static bool IsValid(int id);
    // Default's value (0) for an unknown layer.
    static int GetLayerValueFromID(int id);
    static int GetLayerValueFromName(std::string_view name);
    // Adds a layer after the others and gives its id; a name already added
    // gives that layer's id. An empty name raises.
    static int Add(const std::string& name);
    // Default alone again (the engine stopping calls it).
    static void Reset();
};

} // namespace Engine
