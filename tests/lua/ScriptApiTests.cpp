// The script-facing API from the Lua side: engine types, the system's
// classes, overloads, properties, callbacks and null engine objects.
#include "LuaTestSupport.h"
#include "engine/anim/Animator.h"
#include "engine/base/Base64.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/StoredSettings.h"
#include "engine/core/TypeRegistry.h"
#include "logcapture/LoggerCatch.h"
#include "lua/LuaAsset.h"
#include "lua/Registration/Registration.h"
#include "lua/XXTEA.h"

#include <fstream>

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;
namespace fs = std::filesystem;

// A fresh environment with everything registered, as OnInit makes it.
class ScriptApiTest : public ScriptFixture {
protected:
    // These tests run their scripts in env and do not call OnInit on the manager, so no entry
    // table or manager tick takes part; time moves only through Step and FrameUntil.
    void SetUp() override { ScriptFixture::SetUp(); }
};

TEST_F(ScriptApiTest, VectorsQuaternionsColoursAndMathf) {
    // Several checks pin down conventions that scripts lean on. Lerp with t = 2 stops at the end
    // point, Cross(right, up) is forward, and a turn of 90 degrees about y takes forward to right.
    // A colour made from three numbers has alpha 1, and its HTML form leaves alpha out.
    Run(R"lua(
        local V3, Q, M = Engine.Vector3, Engine.Quaternion, Engine.Mathf
        local a, b = V3(1, 2, 3), V3.New(4, 6, 8)
        assert((a + b) == V3(5, 8, 11) and (b - a) == V3(3, 4, 5) and -a == V3(-1, -2, -3))
        assert(a * 2 == V3(2, 4, 6) and 2 * a == V3(2, 4, 6) and b / 2 == V3(2, 3, 4))
        assert(V3.Distance(V3.zero, V3(3, 4, 0)) == 5 and V3(3, 4, 0).magnitude == 5)
        assert(V3.Lerp(V3.zero, V3.one, 2) == V3.one, "Lerp clamps t")
        assert(V3.Cross(V3.right, V3.up) == V3.forward)
        assert(tostring(a) == "(1.00, 2.00, 3.00)")
        a.x = 10
        assert(a.x == 10 and a.y == 2)
        local right = Q.Euler(0, 90, 0) * V3.forward          -- overload: three numbers
        assert(right == V3.right, tostring(right))
        assert(Q.Euler(V3(0, 90, 0)) == Q.Euler(0, 90, 0))    -- overload: a vector
        assert(math.abs(Q.Euler(10, 20, 30).eulerAngles.y - 20) < 1e-3)
        assert(Q(0, 0, 0, 1) == Q.identity and Q.identity.w == 1)
        assert(Engine.Vector2(1, 1) + Engine.Vector2.one == Engine.Vector2(2, 2))
        assert(Engine.Vector4(1, 2, 3, 4).w == 4)
        assert(M.Clamp(5, 0, 1) == 1 and M.Lerp(0, 10, 0.5) == 5 and M.RoundToInt(2.6) == 3)
        assert(math.abs(M.PI - math.pi) < 1e-6)
        local c = Engine.Color(1, 0, 0, 1)
        assert(c.r == 1 and Engine.Color.ToHtmlStringRGB(c) == "FF0000")
        assert(Engine.Color.New(0, 1, 0).a == 1)
    )lua");
    // Wrong arguments surface as ordinary Lua errors that a script can catch, and a vector divided
    // by zero raises one too instead of giving infinities.
    EXPECT_NE(ErrorOf("return Engine.Vector3.Distance('a', 1)").find("bad argument"), std::string::npos);
    EXPECT_NE(ErrorOf("return Engine.Vector3(1, 2, 3) / 0").find("division by zero"), std::string::npos);
}

// A component with no data of its own. Cloneable gives it the copying that Instantiate relies on
// when the script clones the parent with its child.
struct Probe final : Engine::Cloneable<Probe, Engine::Behaviour> {};

TEST_F(ScriptApiTest, SceneObjectsTransformsComponentsAndNullObjects) {
    // Registered under the full name "Tests.Probe", while the script asks for it by the short name
    // "Probe".
    Engine::TypeRegistry::Register<Probe>({.module = "Tests", .fullName = "Tests.Probe"});
    // The positions trace the two forms of SetParent. The child sits at (0, 2, 0) under a parent
    // at (1, 0, 0), so its world position is (1, 2, 0). Detaching keeps that world position, while
    // re-attaching with false keeps the local numbers instead, so localPosition stays (1, 2, 0).
    // Find skips inactive objects, and destroying the child takes its Probe along. Copy is a
    // global because its destruction is checked a frame later.
    Run(R"lua(
        local GO, V3 = Engine.GameObject, Engine.Vector3
        local parent = GO.Create("Parent")
        local child = GO.Create("Child", parent.transform)
        assert(child.transform.parent == parent.transform and parent.transform.childCount == 1)
        parent.transform.position = V3(1, 0, 0)
        child.transform.localPosition = V3(0, 2, 0)
        assert(child.transform.position == V3(1, 2, 0))
        child.transform:SetParent(nil)                 -- world position stays
        assert(child.transform.position == V3(1, 2, 0) and child.transform.parent == nil)
        child.transform:SetParent(parent.transform, false)
        assert(child.transform.localPosition == V3(1, 2, 0))
        child.transform.localScale = V3(2, 2, 2)
        child.transform.eulerAngles = V3(0, 90, 0)
        assert(math.abs(child.transform.forward.x - 1) < 1e-4)
        child.transform:Translate(1, 0, 0)
        assert(GO.Find("Child") == child and parent.transform:Find("Child") == child.transform)
        parent:SetActive(false)
        assert(not child.activeInHierarchy and child.activeSelf and GO.Find("Child") == nil)
        parent:SetActive(true)
        child.name = "Renamed"
        assert(GO.Find("Renamed") == child)

        local probe = child:AddComponent("Probe")
        assert(probe.typeName == "Probe" and probe.gameObject == child)
        assert(child:GetComponent("Probe") == probe and child:GetComponent("Nope") == nil)
        assert(#child:GetComponents("Probe") == 1 and #child:GetComponents("Nope") == 0)
        local copy = Engine.Object.Instantiate(parent)
        assert(copy.transform.childCount == 1 and copy.transform:GetChild(0).gameObject:GetComponent("Probe") ~= nil)

        Engine.Object.DestroyImmediate(child)
        assert(EngineObjectExtension.IsNull(child) and EngineObjectExtension.IsNull(probe))
        assert(EngineObjectExtension.IsNull(nil) and not EngineObjectExtension.IsNull(parent))
        Engine.Object.Destroy(copy)                     -- at the end of the frame
        Copy = copy
    )lua");
    EXPECT_NE(ErrorOf("return Engine.GameObject.Find('Parent').transform:GetChild(5)").find("out of range"),
              std::string::npos);
    // AddComponent raises on an unknown class name, whereas GetComponent above answers nil: asking
    // for something absent is normal, adding it is a mistake.
    EXPECT_NE(ErrorOf("local go = Engine.GameObject.Create('x'); go:AddComponent('NoSuchThing')")
                  .find("no component class named 'NoSuchThing'"),
              std::string::npos);
    // Destroy only marks the object; finishing the frame removes it. DestroyImmediate above needed
    // no such step.
    Step();
    Run("assert(EngineObjectExtension.IsNull(Copy))");
    // Lua still holds a reference to the destroyed object. IsNull accepts it, but reading a
    // property raises an error that says what happened.
    EXPECT_NE(ErrorOf("return Copy.name").find("destroyed"), std::string::npos) << "a destroyed object reads as such";
}

TEST_F(ScriptApiTest, RuntimeServicesAndStoredSettings) {
    Engine::Input::InjectKey("a", true);
    // The step carries the injected key into the input state and gives deltaTime its 0.02, both of
    // which the script reads.
    Step();
    // deltaTime is checked before the time scale is halved. PrefsSave and StoredSettings share one
    // store, so a value written through the first is read through the second, and a deletion is
    // seen there as well. A missing number reads as 0 unless a default is given.
    Run(R"lua(
        assert(math.abs(Engine.Time.deltaTime - 0.02) < 1e-6 and Engine.Time.frameCount >= 1)
        Engine.Time.timeScale = 0.5
        assert(Engine.Time.timeScale == 0.5)
        assert(Engine.Input.GetKey("a") and not Engine.Input.GetKey("b"))
        assert(Engine.Application.platform == Engine.RuntimePlatform.LinuxPlayer)
        assert(Engine.Screen.width > 0 and Engine.Screen.height > 0)
        assert(type(Engine.Application.persistentDataPath) == "string")

        PrefsSave.SetBool("flag", true)
        PrefsSave.SetInt("count", 7)
        PrefsSave.SetString("name", "hero")
        assert(PrefsSave.GetBool("flag", false) and PrefsSave.GetInt("count") == 7)
        assert(PrefsSave.GetString("name") == "hero" and PrefsSave.GetInt("missing") == 0)
        assert(Engine.StoredSettings.GetInt("count") == 7)          -- the same settings underneath
        assert(Engine.StoredSettings.GetInt("missing", 3) == 3)     -- overload with a default
        PrefsSave.Save()
        PrefsSave.DeleteKey("count")
        assert(not Engine.StoredSettings.HasKey("count"))
    )lua");
    EXPECT_EQ(Engine::Time::timeScale(), 0.5f);
    // The script left the engine's global clock at half speed, so it is set back here.
    Engine::Time::SetTimeScale(1);
    EXPECT_NE(ErrorOf("Engine.Time.frameCount = 3").find("frameCount"), std::string::npos) << "read-only";
    // A missing argument is reported with its position, just like one of the wrong type.
    EXPECT_NE(ErrorOf("PrefsSave.GetInt()").find("bad argument #1"), std::string::npos);
}

// The script surface is a chosen subset: TargetPaths, for one, is a C++ member that the loader
// tests use, yet reads as nil here. Exposing another member of Versions to scripts means
// revisiting these lists.
TEST_F(ScriptApiTest, VersionsHasExactlyTheListedMembers) {
    // Set from C++ and read in Lua, while StoryName, OfflineMode and scriptType go the other way.
    // The bindings work on the static fields themselves in both directions.
    VEngine::Versions::CurStory = "first";
    Run(R"lua(
        local V = VEngine.Versions
        for _, name in ipairs({"CreateAsset", "CreateScene", "CreateManifest", "OnReadAsset", "Override",
                               "GetActualPath", "GetDownloadDataPath", "GetPlayerDataURL", "GetPlayerDataPath",
                               "GetDownloadURL", "GetTemporaryPath", "ClearAsync", "InitializeOnLoad",
                               "InitializeAsync", "UpdateAsync", "GetDependencies", "Contains", "GetBundle",
                               "GetOffset", "Release"}) do
            assert(type(V[name]) == "function", name)
        end
        assert(V.LocalProtocol == nil and V.GetBundlePathOrURL == nil and V.Manifests == nil)
        assert(V.NameWithPaths == nil and V.TargetPaths == nil)
        assert(V.CurStory == "first")
        V.StoryName = "second"
        V.OfflineMode = true
        V.scriptType = VEngine.ScriptType.TypeScript
        V.customLoadPath = function(path) return "alias:" .. path end
        assert(type(V.ManifestsVersion) == "string")
    )lua");
    EXPECT_EQ(VEngine::Versions::StoryName, "second");
    EXPECT_TRUE(VEngine::Versions::OfflineMode);
    EXPECT_EQ(VEngine::Versions::scriptType, VEngine::ScriptType::TypeScript);
    ASSERT_TRUE(VEngine::Versions::customLoadPath);
    EXPECT_EQ(VEngine::Versions::customLoadPath("x"), "alias:x");
    // ManifestsVersion can be read but not assigned; the attempt raises an error that names the
    // property.
    EXPECT_NE(ErrorOf("VEngine.Versions.ManifestsVersion = '9'").find("ManifestsVersion"), std::string::npos);
    VEngine::Versions::customLoadPath = nullptr; // holds the environment's function
}

TEST_F(ScriptApiTest, ResourceModuleLoadsTextAssetsByTypeNameOrClass) {
    PackStory({{"Assets/GameRes/Lua/data.lua.txt", "payload"}});
    // The type may be given as a name or as the class table. The second load gives back the first
    // one's object, so the entry is found by location. A missing asset yields nil, which the
    // script has to check before it reads asset.
    Run(R"lua(
        local R = VFramework.Resource.ResourceManager.Instance
        local a = R:LoadAssetSync("TextAsset", "Assets/GameRes/Lua/data.lua.txt")
        assert(a.status == VEngine.LoadableStatus.SuccessToLoad and a.error == "")
        assert(a.asset.text == "payload")
        local b = R:LoadAssetSync(Engine.TextAsset, "Assets/GameRes/Lua/data.lua.txt")
        assert(b == a, "one entry per location")
        assert(R:LoadAssetSync("TextAsset", "Assets/GameRes/Lua/none.txt") == nil)
        R:LoadAssetAsync("TextAsset", "Assets/GameRes/Lua/data.lua.txt", function(asset) Loaded = asset.asset.text end)
        assert(VFramework.Resource.ResourceManager.LocationRoot == "Assets/GameRes/")
    )lua");
    // An unknown type name is an error, in contrast to a missing file, which only gives nil.
    EXPECT_NE(ErrorOf("VFramework.Resource.ResourceManager.Instance:LoadAssetSync('Banana', 'x')")
                  .find("'Banana' is not an asset type"),
              std::string::npos);
    // The asynchronous load calls back on a later frame, so frames are run until the global
    // appears. Reading it as an optional makes the nil before that an ordinary "not yet".
    ASSERT_TRUE(FrameUntil([&] { return env->Global().Get<std::optional<std::string>>("Loaded").has_value(); }, 20));
    EXPECT_EQ(env->Global().Get<std::string>("Loaded"), "payload");
}

TEST_F(ScriptApiTest, BridgeAndConnectionCallbacksFromLua) {
    // Adding a function to a callback and assigning the sum back appends a handler, while
    // assigning a plain function sets the callback directly. OnOpenA and OnOpenB are kept as
    // globals because removal needs the very same function value, not an equal copy.
    Run(R"lua(
        local B = NativeBridge.Instance
        B.ScriptOnApiGetIp = function(text) GotIp = text end
        B.ScriptOnAppPause = function(paused) Paused = paused end
        assert(NativeBridge.isSimulationMode == true)
        local N = VFramework.Network.NetworkManager.Instance
        Opened = 0
        OnOpenA = function() Opened = Opened + 1 end
        OnOpenB = function() Opened = Opened + 10 end
        N.ScirptsOnOpenCallback = N.ScirptsOnOpenCallback + OnOpenA
        N.ScirptsOnOpenCallback = N.ScirptsOnOpenCallback + OnOpenB
        N.ScirptsMessageReceivedCallback = function(name, body) Got = name .. "=" .. body end
        assert(VFramework.Network.NetworkManager.IsOpen == false)
    )lua");
    bridge->apiGetIp("10.0.0.1");
    bridge->ScriptOnAppPause(true);
    EXPECT_EQ(env->Global().Get<std::string>("GotIp"), "10.0.0.1");
    EXPECT_TRUE(env->Global().Get<bool>("Paused"));

    net->ScirptsOnOpenCallback.Invoke();
    // The handlers add 1 and 10, so the total tells which of them ran: 11 is both.
    EXPECT_EQ(env->Global().Get<int>("Opened"), 11);
    Run("local N = VFramework.Network.NetworkManager.Instance; N.ScirptsOnOpenCallback = N.ScirptsOnOpenCallback - "
        "OnOpenB");
    net->ScirptsOnOpenCallback.Invoke();
    // Only OnOpenA is left, so 11 goes to 12; had the removal failed, it would be 22.
    EXPECT_EQ(env->Global().Get<int>("Opened"), 12);
    net->ScirptsMessageReceivedCallback.Invoke("Hi", {'x', 'y'});
    EXPECT_EQ(env->Global().Get<std::string>("Got"), "Hi=xy");

    EXPECT_NE(ErrorOf("NativeBridge.Instance = nil").find("Instance"), std::string::npos) << "read-only";
    // Argument positions leave out the object before the colon, so 'many' counts as #1.
    EXPECT_NE(ErrorOf("NativeBridge.Instance:ApiChooseImage('many', true, true)").find("bad argument #1"),
              std::string::npos);
    // The callbacks hold functions of env, and TearDown destroys env before the connection module.
    // Both modules are therefore released here, while the environment still exists.
    bridge->OnRelease();
    net->Release();
}

TEST_F(ScriptApiTest, LogCaptureFromLua) {
    using VFramework::LogCapture::LoggerCatch;
    // The script reaches this object through LoggerCatch.Instance, so it has to exist and be
    // created with its parameters before the chunk runs.
    auto catcher = std::make_unique<LoggerCatch>();
    catcher->OnCreate(VFramework::LogCapture::CreateParameters{true, true});
    // The file lies outside the Logs folder that logPath points into, which makes it the one the
    // upload must turn down.
    std::ofstream(temp / "elsewhere.txt") << "private";
    env->Global().Set("Elsewhere", (temp / "elsewhere.txt").string());
    // Lua reads "\10\255" as the decimal bytes 10 and 255, which the log shows in hex as 0A-FF. In
    // the search patterns "%-" stands for a plain hyphen. Emptying logList before the upload makes
    // the count below cover only what came after.
    Run(R"lua(
        local L = LoggerCatch.Instance
        L:LogPB("\10\255")
        assert(L.logPath:find("/Logs/%d+%-%d+%.txt$"), L.logPath)
        local lines = L.logListForSever
        assert(lines[#lines]:find("LogPB:0A%-FF"), lines[#lines])
        L.logList = {}
        L:UploadRequest("http://127.0.0.1:1/fileServer/upload", Elsewhere)
    )lua");
    EXPECT_TRUE(catcher->logList.size() <= 2) << "replaced by the script, then the refusal's lines";
    EXPECT_TRUE(log.Contains("UploadRequest refused: " + (temp / "elsewhere.txt").string()));
    // The refused file is left in place.
    EXPECT_TRUE(fs::exists(temp / "elsewhere.txt"));
    // Calling OnCreate without its parameters raises an error instead of starting with defaults.
    EXPECT_NE(ErrorOf("LoggerCatch.Instance:OnCreate()").find("LoggerCatch create param is invalid."),
              std::string::npos);
}

TEST_F(ScriptApiTest, EncipheredScriptRecordsAreRequiredByName) {
    // The loader's key must equal the one used for Encrypt below, or the record would not decipher
    // to Lua source.
    VFramework::Lua::LuaAsset::SetScriptKey("story-key-12");
    fs::create_directories(data() / "resources" / "lua");
    // The record is JSON: encode says that data is enciphered, and data holds the bytes as Base64
    // because raw cipher bytes would not fit a JSON string. The stream is closed at the end of the
    // statement, before the script asks for the file.
    std::ofstream(data() / "resources" / "lua" / "mod.lua.json")
        << R"({"encode": true, "data": ")"
        << Engine::Base64Encode(VFramework::Lua::XXTEA::Encrypt("return 6 * 7", "story-key-12")) << "\"}";
    // "mod.lua" leads to mod.lua.json in the lua folder. Require returns the deciphered source
    // text, not a loaded module, so the script compiles it with load and gets 42. A name without a
    // record gives nil.
    Run(R"lua(
        local source = LuaAsset.Require("mod.lua")
        assert(load(source)() == 42)
        assert(LuaAsset.Require("missing") == nil)
        assert(LuaAsset.Require("mod", "lua/", 1) == source)
    )lua");
}

TEST_F(ScriptApiTest, AnimationsAndAnimatorsFromLua) {
    using namespace Engine;
    auto* enter = ObjectTable::Adopt(std::make_unique<ModelAnimation>("enter"));
    // Two keys at 0 s and 2 s, with three numbers each: the part named Arm moves from the origin
    // to x = 4. The rig's child below carries that name so the channel has a target.
    enter->channels.push_back({"Arm", "translation", "LINEAR", {0, 2}, {0, 0, 0, 4, 0, 0}});
    // The length is set by hand to match the last key; the Lua checks expect 2.
    enter->length = 2;
    GameObject* rig = GameObject::Create("Rig");
    GameObject::Create("Arm", rig->transform());
    // ObjectTable::Adopt has taken ownership of the clip, so the component only refers to it.
    rig->AddComponent<ModelAnimations>()->clips.emplace_back(enter);
    auto data = std::make_shared<AnimatorControllerData>();
    std::string error;
    // The controller names its clip "enter" but holds no animation data; that comes from the clips
    // on the rig. Idle has no clip, and there are no transitions, which is why setting Shut later
    // starts none.
    ASSERT_TRUE(Content::DecodeController(R"({"parameters": [{"name": "Shut", "type": "Bool"}],
        "layers": [{"states": [{"name": "Idle"}, {"name": "enter", "clip": "enter"}]}]})",
                                          *data, error));
    rig->AddComponent<Animator>()->SetRuntimeAnimatorController(
        ObjectTable::Adopt(std::make_unique<RuntimeAnimatorController>("Door", data)));
    // The Animation component added here picks up the clip already on the rig. Assigning the
    // controller to itself binds it again, so the layer and clip counts are checked a second time.
    // Play at 0.5 starts halfway, 1 s into the 2 s clip, and a speed of 0 then holds it there for
    // the check after the steps.
    Run(R"lua(
        local rig = Engine.GameObject.Find("Rig")
        local anim = rig:AddComponent("Animation")
        assert(anim.clip.name == "enter" and anim:GetClipCount() == 1)
        assert(anim:GetClipLength("enter") == 2 and anim:GetClipLength("other") == 0)
        assert(anim:Play() and anim.isPlaying and anim:IsPlaying("enter") and not anim:Play("other"))
        anim:AddClip(anim.clip, "again")
        assert(anim:GetClipLength("again") == 2 and anim:GetClipCount() == 2)
        anim.clip.wrapMode = Engine.WrapMode.Loop
        local animator = rig:GetComponent("Animator")
        local clips = animator.runtimeAnimatorController.animationClips
        assert(#clips == 1 and clips[1].name == "enter" and clips[1].length == 2)
        assert(animator.layerCount == 1 and animator:GetLayerName(0) == "Base Layer")
        animator.runtimeAnimatorController = animator.runtimeAnimatorController -- rebinds, states afresh
        assert(animator.layerCount == 1 and #animator.runtimeAnimatorController.animationClips == 1)
        animator:Play("enter", 0, 0.5)
        local info = animator:GetCurrentAnimatorStateInfo(0)
        assert(info:IsName("enter") and not info:IsName("Idle") and info.normalizedTime == 0.5 and info.length == 2)
        assert(info.shortNameHash == Engine.Animator.StringToHash("enter"))
        animator:SetBool("Shut", true)
        assert(animator:GetBool("Shut") and not animator:IsInTransition(0))
        animator.speed = 0
    )lua");
    Step(150); // 3 s at 0.02: the looped clip goes on; the stopped animator holds its pose
    // The 3 s that passed outlast the 2 s clip, so isPlaying can only be true because of the loop
    // mode. The animator still reads exactly 0.5, as its speed of 0 let no time through.
    Run(R"lua(
        local anim = Engine.GameObject.Find("Rig"):GetComponent("Animation")
        assert(anim.isPlaying, "a looping clip keeps playing")
        local info = Engine.GameObject.Find("Rig"):GetComponent("Animator"):GetCurrentAnimatorStateInfo(0)
        assert(info.normalizedTime == 0.5, tostring(info.normalizedTime))
    )lua");
}

} // namespace
} // namespace LuaTest
