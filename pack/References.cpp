/*
 * Extracts the asset paths that a glTF or material file mentions, so that bundle dependencies can
 * be worked out from them. The file ending selects the route: a .glb first has its JSON chunk cut
 * out, while .gltf and .mat.json are parsed whole. One recursive walk gathers the "Assets/"
 * strings, then for glTF a second pass turns relative buffer and image uris into full asset paths.
 * Malformed input ends in a PackError that starts with the asset's path.
 */
#include "pack/References.h"

#include "pack/Pack.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>

namespace Parlor::Pack {

namespace {

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Recurses through arrays and object values at any depth; object keys are not examined. Repeated
// strings are kept, so the result may hold duplicates.
void CollectNamed(const nlohmann::json& j, std::vector<std::string>& out) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s.rfind("Assets/", 0) == 0) out.push_back(s);
    } else if (j.is_structured()) {
        for (const auto& item : j) CollectNamed(item, out);
    }
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands, so "50%" stays "50%" while
        // "a%20b" becomes "a b".
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
            out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// `uri` relative to the folder of `assetPath`, with "." and ".." folded.
std::string Resolve(const std::string& assetPath, const std::string& uri) {
    std::vector<std::string> parts;
    // For "Assets/GameRes/Roles/a.gltf" and "../Tex/b.png" the base is
    // "Assets/GameRes/Roles/../Tex/b.png", which folds to "Assets/GameRes/Tex/b.png".
    std::string base = assetPath.substr(0, assetPath.rfind('/') + 1) + PercentDecode(uri);
    size_t start = 0;
    while (start <= base.size()) {
        size_t end = base.find('/', start);
        if (end == std::string::npos) end = base.size();
        std::string part = base.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to remove is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

nlohmann::json ParseJson(const std::string& assetPath, const char* data, size_t size) {
    // With exceptions turned off the parser returns a discarded value, which lets the error name
    // the asset.
    auto j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) throw PackError(assetPath + ": not valid JSON");
    return j;
}

std::string GlbJson(const std::string& assetPath, const std::string& bytes) {
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // The 12-byte file header and the 8-byte header of the first chunk must both be present.
    // Testing the size first also keeps the later "size - 20" from wrapping below zero.
    if (bytes.size() < 20 || u32(0) != 0x46546C67u) throw PackError(assetPath + ": not a glTF binary (bad header)");
    const uint32_t length = u32(12);
    if (u32(16) != 0x4E4F534Au || length > bytes.size() - 20)
        throw PackError(assetPath + ": glTF binary without a JSON chunk");
    return bytes.substr(20, length);
}

} // namespace

References FindReferences(const std::string& assetPath, const std::string& bytes) {
    References refs;
    const bool gltf = EndsWith(assetPath, ".gltf");
    const bool glb = EndsWith(assetPath, ".glb");
    if (!gltf && !glb && !EndsWith(assetPath, ".mat.json")) return refs;
    const std::string text = glb ? GlbJson(assetPath, bytes) : bytes;
    const nlohmann::json j = ParseJson(assetPath, text.data(), text.size());
    CollectNamed(j, refs.named);
    if (gltf || glb) {
        for (const char* list : {"buffers", "images"}) {
            auto it = j.find(list);
            if (it == j.end() || !it->is_array()) continue;
            for (const auto& item : *it) {
                auto uri = item.find("uri");
                if (uri == item.end() || !uri->is_string()) continue;
                const auto& u = uri->get_ref<const std::string&>();
                // Embedded data needs no file, and "Assets/" strings were already gathered by
                // CollectNamed as named references.
                if (u.rfind("data:", 0) == 0 || u.rfind("Assets/", 0) == 0) continue;
                refs.required.push_back(Resolve(assetPath, u));
            }
        }
    }
    return refs;
}

} // namespace Parlor::Pack
