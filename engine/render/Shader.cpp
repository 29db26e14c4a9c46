/*
 * Turns shader names and pass sources into GL programs. Shader::Find looks a name up in a
 * process-wide table, then among the built-in sources, then in the loaded bundles, and stores a
 * hit under the name asked for. Program builds a pass the first time it is wanted and keeps its
 * handle, where 0 means not built yet and kFailed means the build went wrong. FromJson reads
 * shader texts; its helpers throw, and it turns the exception into an error string.
 */
#include "engine/render/Shader.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/render/Device.h"
#include "engine/render/detail/BuiltinShaders.h"
#include "engine/render/detail/Gl.h"

#include <nlohmann/json.hpp>

#include <set>
#include <unordered_map>

namespace Engine::Render {
namespace {

using nlohmann::json;

struct ShaderState {
    std::map<std::string, Ref<Shader>, std::less<>> byName;
    // Names no shader answered, until the set of loaded bundles changes: a
    // material naming a missing shader must not rescan the bundles every draw.
    std::set<std::string, std::less<>> misses;
    // Only compared with the current list, never dereferenced, so pointers to unloaded bundles do
    // no harm here.
    std::vector<AssetBundle*> bundlesSeen;
};

ShaderState& S() {
    static ShaderState s;
    return s;
}

// A pass that failed to build; it draws with the error shader.
constexpr unsigned kFailed = ~0u;

// The position in this list is the attribute location Build binds: _Vertex is 0, _Normal 1, up to
// _Tangent at 7. Reordering it changes the location of the inputs in every program.
const char* kAttributes[] = {"_Vertex",      "_Normal",      "_UV",  "_VertexColor",
                             "_BoneIndices", "_BoneWeights", "_UV2", "_Tangent"};

std::string WithVersion(const std::string& source) {
    size_t first = source.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && source.compare(first, 8, "#version") == 0) return source;
    return "#version 330 core\n" + source;
}

// `out` holds a shader object even when this returns false, so the caller must delete it either
// way.
bool CompileStage(GLenum kind, const std::string& source, GLuint& out, std::string& log) {
    out = glCreateShader(kind);
    std::string text = WithVersion(source);
    const char* p = text.c_str();
    glShaderSource(out, 1, &p, nullptr);
    glCompileShader(out);
    GLint ok = 0, length = 0;
    glGetShaderiv(out, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    glGetShaderiv(out, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating zero, which the loop below trims off; at
    // least one byte is kept so that the buffer is never empty.
    log.assign(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(out, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    log = (kind == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log;
    return false;
}

// 0 and the driver's message when the pass does not compile or link.
GLuint Build(const ShaderPass& pass, std::string& log) {
    GLuint vs = 0, fs = 0;
    // A vertex stage that fails skips the fragment stage, leaving fs at 0 and the log with the
    // vertex message.
    bool ok = CompileStage(GL_VERTEX_SHADER, pass.vertex, vs, log) &&
              CompileStage(GL_FRAGMENT_SHADER, pass.fragment, fs, log);
    GLuint program = 0;
    if (ok) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Attribute and output bindings take effect only at the next link, so they must come
        // before glLinkProgram.
        for (GLuint i = 0; i < std::size(kAttributes); ++i) glBindAttribLocation(program, i, kAttributes[i]);
        glBindFragDataLocation(program, 0, "fragColor");
        glLinkProgram(program);
        GLint linked = 0, length = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            log.assign(size_t(std::max(length, 1)), '\0');
            glGetProgramInfoLog(program, length, nullptr, log.data());
            while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
            log = "link: " + log;
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Shaders attached to a linked program are only marked here; GL frees them when the program is
    // deleted. After a failure this frees whatever was created.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

// Makes a one-pass shader with the pass state left at its defaults: no blending, depth writes on,
// back faces culled.
Shader* MakeBuiltin(const std::string& name, const char* vertex, const char* fragment, int queue) {
    ShaderPass pass;
    pass.vertex = vertex;
    pass.fragment = fragment;
    auto* s = ObjectTable::Adopt(std::make_unique<Shader>(name, std::vector<ShaderPass>{pass}));
    s->SetRenderQueue(queue);
    s->SetDefault("_Color", {1, 1, 1, 1});
    s->SetDefault("_AlphaScale", {1});
    s->SetDefault("_Cutoff", {0});
    s->SetDefault("_EmissionColor", {0, 0, 0, 0});
    s->SetDefault("_BumpScale", {1});
    for (const char* map : {"_MainTex", "_BumpMap", "_MetallicGlossMap", "_OcclusionMap", "_EmissionMap"}) {
        s->SetDefault(std::string(map) + "UVRowU", {1, 0, 0, 0}); // untransformed
        s->SetDefault(std::string(map) + "UVRowV", {0, 1, 0, 0});
    }
    return s;
}

Shader* Builtin(std::string_view name) {
    using namespace detail;
    if (name == "Standard") return MakeBuiltin("Standard", kStandardVertex, kStandardFragment, Shader::kQueueGeometry);
    if (name == "Unlit" || name == "Unlit/Texture" || name == "Unlit/Color")
        return MakeBuiltin(std::string(name), kStandardVertex, kUnlitFragment, Shader::kQueueGeometry);
    if (name == "Hidden/Error") return MakeBuiltin("Hidden/Error", kStandardVertex, kErrorFragment, 2000);
    if (name == "Hidden/Blit") return MakeBuiltin("Hidden/Blit", kBlitVertex, kBlitFragment, 2000);
    return nullptr;
}

// A `.shader.json` entry among the loaded bundles: by its "name" field or its file name.
Shader* FromBundles(std::string_view name) {
    // The first match in bundle and entry order wins.
    for (AssetBundle* bundle : AssetBundle::GetAllLoadedAssetBundles()) {
        for (const std::string& entry : bundle->GetAllAssetNames()) {
            if (entry.size() < 12 || entry.compare(entry.size() - 12, 12, ".shader.json") != 0) continue;
            size_t slash = entry.find_last_of('/');
            std::string file = entry.substr(slash == std::string::npos ? 0 : slash + 1);
            // Cuts the 12 characters of ".shader.json": "fx/Invert.shader.json" gives the file
            // name "Invert".
            file.resize(file.size() - 12);
            auto* text = bundle->LoadAsset<TextAsset>(entry);
            if (!text) continue;
            bool byFile = file == name;
            // A cheap text search first, so that shaders which never mention the name are not
            // parsed and their errors not logged on every lookup.
            if (!byFile && text->text().find(std::string(name)) == std::string::npos) continue;
            std::string error;
            Shader* s = Shader::FromJson(text->text(), entry, error);
            if (!s) {
                Debug::LogError(error);
                continue;
            }
            if (byFile || s->name() == name) return s;
            // The text held the name somewhere other than its "name" field. FromJson has already
            // handed the object to the object table, so it must be destroyed here.
            DestroyImmediate(s);
        }
    }
    return nullptr;
}

} // namespace

Shader::Shader(std::string name, std::vector<ShaderPass> passes) : Object(std::move(name)), passes_(std::move(passes)) {
    // One handle per pass, in the same order as passes_.
    programs_.assign(passes_.size(), 0);
}

Shader::~Shader() {
    // Without an open GL device there is no context to delete from, so the handles are just
    // dropped.
    if (Device::IsOpen() && !Device::IsNull())
        for (unsigned p : programs_)
            if (p && p != kFailed) glDeleteProgram(p);
}

Shader* Shader::Find(std::string_view name) {
    auto& reg = S().byName;
    // A reference that no longer yields a shader falls through to a new search, whose hit
    // overwrites the entry.
    if (auto it = reg.find(name); it != reg.end() && it->second) return it->second.Get();
    auto bundles = AssetBundle::GetAllLoadedAssetBundles();
    // Any change in the bundle list may bring a missing shader, so every recorded miss is
    // forgotten. Shaders already found stay in the table.
    if (bundles != S().bundlesSeen) S().misses.clear(), S().bundlesSeen = bundles;
    if (S().misses.count(name)) return nullptr;
    // Built-in names come before bundle entries, so a bundle cannot replace "Standard"; Register
    // can, because the table is read before both.
    Shader* s = Builtin(name);
    if (!s) s = FromBundles(name);
    if (s)
        reg[std::string(name)] = Ref<Shader>(s);
    else
        S().misses.emplace(name);
    return s;
}

void Shader::Register(Shader* shader) {
    // No miss needs clearing, since Find reads this table before the misses.
    if (shader) S().byName[shader->name()] = Ref<Shader>(shader);
}

Shader* Shader::ErrorShader() { return Find("Hidden/Error"); }

bool Shader::isSupported() {
    // Builds every pass instead of stopping at the first failure, so each broken pass gets its log
    // message. Without a GL device nothing is compiled and failed_ keeps its value.
    for (int i = 0; i < passCount(); ++i) Program(i);
    return !failed_;
}

unsigned Shader::Program(int pass) {
    if (Device::IsNull() || !Device::IsOpen()) return 0;
    // A pass out of range draws as pass 0: asking for pass 3 of a two-pass shader gives the first.
    if (pass < 0 || pass >= passCount()) pass = 0;
    // Must come before programs_ is indexed, as a shader without passes has no slot 0.
    if (passes_.empty()) return this == ErrorShader() ? 0 : ErrorShader()->Program(0);
    if (programs_[size_t(pass)])
        return programs_[size_t(pass)] == kFailed ? ErrorShader()->Program(0) : programs_[size_t(pass)];
    std::string log;
    GLuint program = Build(passes_[size_t(pass)], log);
    if (program) return programs_[size_t(pass)] = program;
    failed_ = true;
    // Marks the slot so that later draws neither compile again nor repeat the message.
    programs_[size_t(pass)] = kFailed;
    Debug::LogError("Shader '" + name() + "' pass " + std::to_string(pass) +
                    " does not compile; drawing it with the error shader. " + log);
    return this == ErrorShader() ? 0 : ErrorShader()->Program(0);
}

// Call it while the device is still open, or the handles are cleared without being deleted.
void Shader::ReleasePrograms() {
    for (auto& [name, ref] : S().byName)
        if (Shader* s = ref.Get()) {
            for (unsigned& p : s->programs_) {
                if (p && p != kFailed && Device::IsOpen() && !Device::IsNull()) glDeleteProgram(p);
                // Failed passes go back to 0 as well, so a shader that lives on builds all its
                // passes again on the next device.
                p = 0;
            }
        }
    S().byName.clear();
    S().misses.clear();
    S().bundlesSeen.clear();
}

// ---- .shader.json ------------------------------------------------------------------

namespace {

// Names are case-sensitive; an unknown one throws, and FromJson reports it as a malformed shader.
GLenum BlendFactor(const std::string& name) {
    static const std::unordered_map<std::string, GLenum> factors = {
        {"Zero", GL_ZERO},          {"One", GL_ONE},
        {"SrcColor", GL_SRC_COLOR}, {"OneMinusSrcColor", GL_ONE_MINUS_SRC_COLOR},
        {"SrcAlpha", GL_SRC_ALPHA}, {"OneMinusSrcAlpha", GL_ONE_MINUS_SRC_ALPHA},
        {"DstColor", GL_DST_COLOR}, {"OneMinusDstColor", GL_ONE_MINUS_DST_COLOR},
        {"DstAlpha", GL_DST_ALPHA}, {"OneMinusDstAlpha", GL_ONE_MINUS_DST_ALPHA},
    };
    auto it = factors.find(name);
    if (it == factors.end()) throw std::runtime_error("unknown blend factor '" + name + "'");
    return it->second;
}

GLenum DepthFunc(const std::string& name) {
    static const std::unordered_map<std::string, GLenum> funcs = {
        {"Less", GL_LESS},       {"LEqual", GL_LEQUAL},     {"Equal", GL_EQUAL},   {"GEqual", GL_GEQUAL},
        {"Greater", GL_GREATER}, {"NotEqual", GL_NOTEQUAL}, {"Always", GL_ALWAYS}, {"Never", GL_NEVER},
    };
    auto it = funcs.find(name);
    if (it == funcs.end()) throw std::runtime_error("unknown ztest '" + name + "'");
    return it->second;
}

ShaderPass ReadPass(const json& p) {
    if (!p.is_object()) throw std::runtime_error("a pass is not an object");
    ShaderPass pass;
    // A missing source makes at() throw, which rejects the whole shader.
    pass.vertex = p.at("vertex").get<std::string>();
    pass.fragment = p.at("fragment").get<std::string>();
    if (p.contains("blend") && p["blend"].is_array()) {
        if (p["blend"].size() != 2) throw std::runtime_error("blend takes [source, destination]");
        pass.blend = true;
        pass.blendSrc = BlendFactor(p["blend"][0].get<std::string>());
        pass.blendDst = BlendFactor(p["blend"][1].get<std::string>());
    } else if (p.contains("blend") && p["blend"] != "off") {
        throw std::runtime_error("blend is \"off\" or [source, destination]");
    }
    pass.zwrite = p.value("zwrite", true);
    // When left out, ztest stays 0, which stands for LEQUAL.
    if (p.contains("ztest")) pass.ztest = DepthFunc(p["ztest"].get<std::string>());
    std::string cull = p.value("cull", std::string("Back"));
    if (cull == "Back")
        pass.cull = CullMode::Back;
    else if (cull == "Front")
        pass.cull = CullMode::Front;
    else if (cull == "Off")
        pass.cull = CullMode::Off;
    else
        throw std::runtime_error("cull is Back, Front or Off, not '" + cull + "'");
    return pass;
}

int ReadQueue(const json& q) {
    // Any integer is taken as it is. A fraction such as 2000.5 is no integer, so reading it as a
    // string below throws.
    if (q.is_number_integer()) return q.get<int>();
    std::string name = q.get<std::string>();
    if (name == "Geometry") return Shader::kQueueGeometry;
    if (name == "AlphaTest") return 2450;
    if (name == "Transparent") return Shader::kQueueTransparent;
    if (name == "Overlay") return 4000;
    throw std::runtime_error("unknown queue '" + name + "'");
}

} // namespace

Shader* Shader::FromJson(const std::string& text, const std::string& assetName, std::string& error) {
    // Parsing without exceptions gives a discarded value for broken JSON, so the one check below
    // catches both bad syntax and a text that is not an object.
    json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        error = "Shader " + assetName + " is not a JSON object.";
        return nullptr;
    }
    try {
        std::vector<ShaderPass> passes;
        const json& list = doc.at("passes");
        if (!list.is_array() || list.empty()) throw std::runtime_error("\"passes\" must be a non-empty list");
        for (const auto& p : list) passes.push_back(ReadPass(p));
        std::string name = doc.value("name", assetName);
        auto shader = std::make_unique<Shader>(name, std::move(passes));
        // Read from the shader because `passes` has been moved from. Only the first pass decides
        // the default queue: if it blends, the shader goes to 3000, otherwise to 2000.
        bool blends = shader->passes_[0].blend;
        shader->queue_ = doc.contains("queue") ? ReadQueue(doc["queue"]) : blends ? kQueueTransparent : kQueueGeometry;
        if (doc.contains("properties")) {
            for (auto& [key, value] : doc["properties"].items()) {
                // A plain number becomes a list of one, so "_Amount": 1 is stored as {1}.
                if (value.is_number())
                    shader->defaults_[key] = {value.get<float>()};
                else if (value.is_array() && value.size() <= 4)
                    shader->defaults_[key] = value.get<std::vector<float>>();
                else
                    throw std::runtime_error("property '" + key + "' is not a number or a list of up to 4");
            }
        }
        // The object table takes the shader only once everything has been read; an exception
        // before this frees it.
        return ObjectTable::Adopt(std::move(shader));
    } catch (const std::exception& e) {
        error = "Shader " + assetName + " is malformed: " + e.what();
        return nullptr;
    }
}

} // namespace Engine::Render
