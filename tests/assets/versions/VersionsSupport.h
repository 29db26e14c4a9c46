#pragma once
// The fixture of the version-system tests: a fresh engine on a virtual clock
// (with the Updater its start-up hook makes), the content pump in the frame,
// stories built by the pack library into the packaged data folder or the
// download folder, and every shared table of the version system emptied.
#include "assets/Asset.h"
#include "assets/Bundle.h"
#include "assets/ClearHistory.h"
#include "assets/InitializeVersions.h"
#include "assets/InstantiateObject.h"
#include "assets/Loadable.h"
#include "assets/ManifestAsset.h"
#include "assets/Operation.h"
#include "assets/RawAsset.h"
#include "assets/Scene.h"
#include "assets/UpdateVersions.h"
#include "assets/Updater.h"
#include "assets/Versions.h"
#include "engine/base/FrameHooks.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/BundleScenes.h"
#include "engine/web/Web.h"
#include "framework/core/Logger.h"
#include "pack/Pack.h"
#include "support/EngineFixture.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace VersionsTest {

namespace fs = std::filesystem;
using namespace VEngine;

// Every shared list, cache and setting of the version system back to its start.
inline void ResetVersionSystem() {
    Loadable::Loading().clear();
    Operation::Processing().clear();
    Asset::Cache.clear();
    Asset::Unused.clear();
    Bundle::Cache.clear();
    Bundle::Unused.clear();
    Bundle::AssetBundles.clear();
    Bundle::customBundleCreator = nullptr;
    Scene::Unused.clear();
    Scene::CacheScene.clear();
    Scene::main.reset();
    Scene::current.reset();
    Scene::onSceneLoaded = nullptr;
    Scene::onSceneUnloaded = nullptr;
    ManifestAsset::Unused.clear();
    RawAsset::Cache.clear();
    RawAsset::Unused.clear();
    InstantiateObject::AllObjects.clear();
    Versions::Release();
    Versions::TargetPaths.clear();
    Versions::CurStory.clear();
    Versions::StoryName.clear();
    Versions::scriptType = ScriptType::LuaScript;
    Versions::BinaryMode = Versions::OfflineMode = Versions::SimulationMode = false;
    Versions::PlayerDataPath.clear();
    Versions::DownloadDataPath.clear();
    Versions::LocalProtocol.clear();
    Versions::PlatformName.clear();
    Versions::CustomDownloadURL = nullptr;
    Versions::customLoadPath = nullptr;
    Versions::FuncCreateAsset = nullptr;
    Versions::FuncCreateScene = nullptr;
    Versions::FuncCreateManifest = nullptr;
    Updater::updated = nullptr;
}

// A small story: a script, a template with a material in another bundle
// whose texture lives in a third, a scene, and loose text.
inline Parlor::Pack::Source SampleStory() {
    Parlor::Pack::Source s;
    s.Add("Assets/GameRes/Lua/main.lua.txt", "return { Start = function() end }");
    s.Add("Assets/GameRes/Lua/game.lua.txt", "return 42");
    s.Add("Assets/GameRes/Roles/hero.gltf",
          R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
              "nodes": [{"name": "hero", "extras": {"material": "Assets/GameRes/Common/skin.mat.json"}}]})");
    s.Add("Assets/GameRes/Common/skin.mat.json",
          R"({"shader": "Standard", "textures": {"_MainTex": "Assets/GameRes/Textures/skin.txt"}})");
    s.Add("Assets/GameRes/Textures/skin.txt", "pretend pixels");
    s.Add("Assets/GameRes/Scenes/Hall.gltf",
          R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "HallRoot"}]})");
    s.Add("Assets/GameRes/Scenes/Side.gltf",
          R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "SideRoot"}]})");
    return s;
}

class VersionsFixture : public Parlor::Testing::EngineFixture {
protected:
    void SetUp() override {
        ResetVersionSystem();
        EngineFixture::SetUp();
        InstallPump();
    }
    void TearDown() override {
        Engine::Content::Reset();
        Engine::Web::Shutdown();
        ResetVersionSystem();
        EngineFixture::TearDown();
    }
    // The content requests finish in the frame's events step.
    void InstallPump() {
        Engine::Content::Install();
        Engine::Web::Uninstall(); // the engine restart dropped the old hook
        Engine::Web::Install();
    }

    fs::path download() const { return temp / "download"; }

    // Packs `src` as built-in content (packaged data folder, PlayerSettings updated).
    Parlor::Pack::Result PackBuiltin(const Parlor::Pack::Source& src, const std::string& name, bool binary,
                                     const std::string& originalName = {}) {
        Parlor::Pack::Options o;
        o.name = name;
        o.dataDir = data();
        o.binary = binary;
        o.text = !binary;
        o.originalName = originalName;
        return Parlor::Pack::Build(src, o);
    }
    // Packs `src` as downloaded content into the download folder.
    Parlor::Pack::Result PackDownload(const Parlor::Pack::Source& src, const std::string& name, bool binary,
                                      int version = 2, const std::string& originalName = {}) {
        Parlor::Pack::Options o;
        o.name = name;
        o.originalName = originalName;
        o.outDir = download();
        o.binary = binary;
        o.text = !binary;
        o.version = version;
        return Parlor::Pack::Build(src, o);
    }

    // Settings as the launcher leaves them before initialisation.
    void Configure(const std::string& story, bool binary) {
        Versions::CurStory = story;
        Versions::StoryName = story;
        Versions::BinaryMode = binary;
        Versions::DownloadDataPath = download().string();
        fs::create_directories(download());
    }

    // Initialises with the built-in manifest and steps until done; true on success.
    bool Initialize() {
        auto op = Versions::InitializeAsync();
        bool done = FrameUntil([&] { return op->isDone(); }, 50);
        return done && op->status == OperationStatus::Success;
    }

    // Packs the sample story built in and registers it.
    Parlor::Pack::Result BuiltinSample(bool binary = false, const std::string& name = "Story") {
        auto r = PackBuiltin(SampleStory(), name, binary);
        Configure(name, binary);
        EXPECT_TRUE(Initialize()) << "initialisation of the sample story";
        return r;
    }

    // One frame, then a short real pause: bundle and asset requests decode on
    // worker threads while the virtual clock stands still.
    void Frame(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    template <class F>
    bool FrameUntil(F done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    template <class T>
    bool StepUntilDone(const std::shared_ptr<T>& p, int maxFrames = 3000) {
        return FrameUntil([&] { return p && p->isDone(); }, maxFrames);
    }
};

} // namespace VersionsTest
