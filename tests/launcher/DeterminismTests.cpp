// Under the virtual clock (--fixed-dt) a story gives the same frame-by-frame
// log on every run, however fast the decode workers happen to be.
#include "tests/launcher/LauncherFixture.h"

#include <cstdio>

using Parlor::Testing::LauncherFixture;

namespace {

// Every completion logs the frame it came in.
const char* kLoadingMain = R"lua(
local M = {}
local function at(what) return function() print("at " .. Engine.Time.frameCount .. " " .. what) end end
function M.Start()
    local S, R = VFramework.Scene.SceneManager.Instance, VFramework.Resource.ResourceManager.Instance
    S:ChangeMainScene("Assets/GameRes/Scenes/Hall.gltf", true, at("Hall"))
    for i = 1, 6 do R:LoadAssetAsync("TextAsset", "Assets/GameRes/Data/t" .. i .. ".txt", at("t" .. i)) end
    S:LoadAdditionScene("Assets/GameRes/Scenes/Attic.gltf", true, at("Attic"))
end
return M
)lua";

// A scene of `nodes` empty nodes: big enough that decoding it takes many frames' time.
std::string SceneOf(int nodes) {
    std::string list, roots;
    for (int i = 0; i < nodes; ++i) {
        list += std::string(i ? "," : "") + "{\"name\": \"n" + std::to_string(i) + "\"}";
        roots += std::string(i ? "," : "") + std::to_string(i);
    }
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" + roots + "]}], \"nodes\": [" + list +
           "]}";
}

class Determinism : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        Parlor::Pack::Source src;
        src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", Parlor::Testing::kCommonMain);
        src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", kLoadingMain);
        src.Add("Assets/GameRes/Scenes/Hall.gltf", SceneOf(4000));
        src.Add("Assets/GameRes/Scenes/Attic.gltf", SceneOf(500));
        for (int i = 1; i <= 6; ++i)
            src.Add("Assets/GameRes/Data/t" + std::to_string(i) + ".txt", std::string(size_t(i) * 40000, 'x'));
        Parlor::Pack::Build(src, Parlor::Pack::Options::Packaged("demo", data()));
        Engine::Runtime::Shutdown(); // the player runs in processes of its own
    }
    // One run of the player on the story: its "at" lines in order.
    std::vector<std::string> Run() {
        // The player is built beside the test programs.
        std::filesystem::path player = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "parlor";
        std::string command =
            "XDG_CACHE_HOME=" + (temp / "cache").string() + " " + player.string() +
            " play --headless --fixed-dt 0.02 --frames 300 --platform LinuxPlayer --bundle demo --local --data " +
            data().string() + " --persistent " + (temp / "persistent").string() + " 2>&1";
        std::vector<std::string> out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.rfind("at ", 0) == 0) out.push_back(text);
        }
        pclose(pipe);
        return out;
    }
};

TEST_F(Determinism, TheSameStoryGivesTheSameFrameByFrameLog) {
    std::vector<std::string> first = Run();
    ASSERT_EQ(first.size(), 8u) << "every load completes within 300 frames";
    for (int run = 0; run < 2; ++run) EXPECT_EQ(Run(), first);
}

} // namespace
