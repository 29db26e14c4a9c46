// Writes the seed corpus of the render fuzz targets: story shaders and a
// skinned glTF scene (with a joint slot out of range in a second copy).
#include "tests/engine/render/SkinnedGltf.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    fs::path out = argv[1];
    fs::create_directories(out / "shader_json");
    fs::create_directories(out / "gltf_skin");
    const char* shaders[] = {
        R"({"name": "Story/Invert", "queue": "Transparent", "properties": {"_Strength": 1, "_Tint": [1, 0.5, 0, 1]},
            "passes": [{"vertex": "in vec3 _Vertex; void main() { gl_Position = vec4(_Vertex, 1.0); }",
                        "fragment": "out vec4 fragColor; void main() { fragColor = vec4(1.0); }",
                        "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zwrite": false, "ztest": "Always", "cull": "Off"}]})",
        R"({"passes": [{"vertex": "v", "fragment": "f"}, {"vertex": "v2", "fragment": "f2", "blend": "off"}], "queue": 2450})",
    };
    for (size_t i = 0; i < std::size(shaders); ++i)
        std::ofstream(out / "shader_json" / ("seed" + std::to_string(i) + ".json")) << shaders[i];
    std::ofstream(out / "gltf_skin" / "skinned.gltf") << Parlor::Testing::SkinnedScene();
    std::ofstream(out / "gltf_skin" / "bad_joint.gltf") << Parlor::Testing::SkinnedScene(9);
    return 0;
}
