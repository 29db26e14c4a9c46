/*
 * Keeps the process-wide list of sorting layers, which starts with Default at id 0 and value 0.
 * Add appends a layer whose id is hashed from its name and whose value is its place in the list,
 * so values depend on the order of adding and ids do not. Lookups scan the list, and Reset returns
 * it to Default alone.
 */
#include "engine/render/SortingLayer.h"

#include "engine/core/Runtime.h"

#include <cstdint>
#include <stdexcept>

namespace Engine {

namespace {

struct Layers {
    std::vector<SortingLayerInfo> list{{0, "Default", 0}};
    bool hooked = false;
};

Layers& L() {
    static Layers layers;
    return layers;
}

const SortingLayerInfo* ById(int id) {
    for (const auto& l : L().list)
        if (l.id == id) return &l;
    return nullptr;
}

const SortingLayerInfo* ByName(std::string_view name) {
    for (const auto& l : L().list)
        if (l.name == name) return &l;
    return nullptr;
}

// FNV-1a of the name, never 0 (Default's).
int IdOf(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // Hashes above 0x7FFFFFFF become negative ids: "A" hashes to 0xC40BF6CC. Ids are for identity,
    // not for ordering.
    return h == 0 || h == ~0u ? 1 : int(h); // 0 is Default, -1 reads as "no layer"
}

} // namespace

std::vector<SortingLayerInfo> SortingLayer::layers() { return L().list; }

int SortingLayer::NameToID(std::string_view name) {
    const auto* l = ByName(name);
    return l ? l->id : 0;
}

std::string SortingLayer::IDToName(int id) {
    const auto* l = ById(id);
    return l ? l->name : std::string();
}

bool SortingLayer::IsValid(int id) { return ById(id) != nullptr; }

int SortingLayer::GetLayerValueFromID(int id) {
    const auto* l = ById(id);
    return l ? l->value : 0;
}

int SortingLayer::GetLayerValueFromName(std::string_view name) {
    const auto* l = ByName(name);
    return l ? l->value : 0;
}

int SortingLayer::Add(const std::string& name) {
    if (name.empty()) throw std::invalid_argument("SortingLayer.Add: the name is empty");
    // A story restarted in place (the dev loop) adds its layers again: the same layer.
    if (const auto* known = ByName(name)) return known->id;
    const int id = IdOf(name);
    if (const auto* clash = ById(id))
        throw std::invalid_argument("SortingLayer.Add: '" + name + "' has the same id as '" + clash->name +
                                    "'; choose another name");
    // Hooks once however many layers are added; Reset clears the flag, so the next Add hooks
    // again.
    if (!L().hooked) {
        L().hooked = true;
        Runtime::AddShutdownHook([] { Reset(); });
    }
    // The size before the push is the value: 1 for the first layer after Default, then 2.
    L().list.push_back({id, name, int(L().list.size())});
    return id;
}

void SortingLayer::Reset() {
    L().list = {{0, "Default", 0}};
    L().hooked = false;
}

} // namespace Engine
