// The external image loader against a real HTTP peer, the story's bundles
// (packed in the test) and the built-in resources; start-up step 9 makes it.
#include "engine/content/Images.h"
#include "engine/lua/Lua.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/peers/Peer.h"
#include "launcher/ExternalImageLoader.h"
#include "lua/LuaManager.h"

#include "tests/launcher/LauncherFixture.h"

#include <stb_image_write.h>

#include <chrono>
#include <thread>

using namespace VFramework;
using Engine::LogType;
using Engine::Texture2D;
using Engine::UI::LoaderState;
using Engine::UI::UITexture;
using Parlor::Testing::LauncherFixture;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;

namespace {

// A PNG of w × h pixels given as 0xRRGGBBAA, rows from the top.
std::string MakePng(int w, int h, const std::vector<uint32_t>& rgba) {
    std::vector<unsigned char> px;
    // Shifting by 24, 16, 8 and 0 puts red first whatever the byte order of the machine:
    // 0x11223344 becomes the bytes 11 22 33 44. The writer below takes w * h such groups of four,
    // so rgba must hold that many entries or it reads past the end.
    for (uint32_t c : rgba)
        for (int s : {24, 16, 8, 0}) px.push_back((unsigned char)(c >> s));
    std::string out;
    // The encoded bytes come through a plain function pointer, so the lambda captures nothing and
    // gets the output string as its context. It appends, which stays right however many pieces the
    // data comes in.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

// Laid out as 3 × 2, pixel (x, y) is entry y * 3 + x: (1, 0) is entry 1, 0x00FF00FF, and (2, 1) is
// entry 5, 0x80808080. The web test reads back these two.
const std::vector<uint32_t> kPicture = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0x000000FF, 0x80808080};

// Makes the parent folders first, because an ofstream does not create them. Binary mode keeps the
// PNG bytes unchanged, and the temporary stream closes at the end of its statement, so the file is
// complete when this returns.
void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// One call of the success callback. The loader pointer owns nothing, but the texture pointer keeps
// the UITexture alive, so a test that expects a picture to go must clear the recorded entries
// first.
struct Success {
    Engine::UI::Loader* loader = nullptr;
    std::shared_ptr<UITexture> texture;
    std::string address;
};

// The base class starts the engine with a story; this one adds pictures for each of the three
// sources (web, story bundle, built-in resources) and keeps the loaders alive between frames. The
// web peer is a member, so it is constructed before SetUp writes the files it is to serve.
class ImageLoad : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        Write(temp / "web" / "pic.png", MakePng(3, 2, kPicture));
        Write(temp / "web" / "notes.txt", "not a picture");
        // Three opaque white pixels and a transparent last one, entry 1 * 2 + 1 = 3, which is
        // pixel (1, 1). Addresses name this file without its extension, as Icons/star.
        Write(data() / "resources" / "Icons" / "star.png", MakePng(2, 2, {~0u, ~0u, ~0u, 0x00000000}));
        Parlor::Pack::Source src;
        // Both scripts are needed although the tests are about pictures: building "demo" again
        // replaces the one packed by the base class, and the wait below depends on LuaMain
        // printing "story started".
        src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", Parlor::Testing::kCommonMain);
        src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", Parlor::Testing::kLuaMain);
        // Text on purpose: the manifest lists it, so a load gets past the lookup and fails only
        // because the asset is no texture.
        src.Add("Assets/GameRes/UI/notes.txt", "not a picture");
        src.Add("Assets/GameRes/UI/avatar.png", MakePng(4, 1, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00}));
        // The story's bundles are read when the game starts, so "demo" can change until then.
        auto options = Parlor::Pack::Options::Packaged("demo", data());
        options.binary = true;
        Parlor::Pack::Build(src, options);
        // One frame lets the launcher start. The empty reply then names no story, so the one set
        // as "firstStory", "demo", is played.
        Step();
        launcher()->GetGameInfo("");
        ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
        // The timeout is static and one test shortens it, so each test begins by putting it back.
        // With zero a slow answer is still waited for, as the 300 ms picture below shows.
        ExternalImageLoader::timeout = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        // Loaders go first, while the web layer and the engine still run, because destroying a
        // loader aborts its running request. The engine is shut down last.
        loaders.clear();
        Engine::Web::Shutdown();
        LauncherFixture::TearDown();
    }

    // A loader as the UI system makes it, with a callback that records every success.
    ExternalImageLoader* NewLoader() {
        auto made = Engine::UI::UIObjectFactory::NewLoader();
        auto* loader = dynamic_cast<ExternalImageLoader*>(made.get());
        EXPECT_NE(loader, nullptr) << "start-up registers the class for every loader";
        // An ASSERT cannot be used in a function that returns a value, so the exception ends the
        // test here instead of handing a null pointer to the caller.
        if (!loader) throw std::runtime_error("not an ExternalImageLoader");
        loader->SetOnExternalLoadSuccessDelegate(
            [this](Engine::UI::Loader* l, std::shared_ptr<UITexture> t, const std::string& a) {
                successes.push_back({l, std::move(t), a});
            });
        // The vector owns the loader and the caller gets a plain pointer. It stays valid while the
        // vector grows, since only the unique_ptr moves, and ends when the entry is removed or
        // TearDown clears the list.
        loaders.push_back(std::move(made));
        return loader;
    }
    // Steps frames until `done` holds, for up to `seconds` of real time.
    template <class F>
    bool Await(F done, double seconds = 10) {
        // The limit is in real time because the peer answers in real time while each Step advances
        // the engine's clock by a fixed amount. The condition is tested before the limit, so one
        // that already holds costs no frame.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // True means only that loading has ended, with success or failure; callers check the state
    // themselves.
    bool AwaitDone(ExternalImageLoader* l) {
        return Await([&] { return l->state() != LoaderState::Loading; });
    }
    // Null when the loader shows nothing or when the native object is gone or is no Texture2D, so
    // callers test the result before reading pixels.
    static Texture2D* Native(const ExternalImageLoader* l) {
        return l->texture() ? dynamic_cast<Texture2D*>(l->texture()->nativeTexture().Get()) : nullptr;
    }
    // Type and text must match on the same line, which log.Contains does not check. The text may
    // be any part of the message.
    bool Logged(LogType type, const std::string& text) const {
        for (auto& l : log.lines)
            if (l.type == type && l.message.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Url(const std::string& path) const { return "http://" + web.base() + path; }

    Peer web{{PeerScript("launcher", "image_peer.py"), (temp / "web").string()}};
    std::vector<Success> successes;
    std::vector<std::unique_ptr<Engine::UI::Loader>> loaders;
};

} // namespace

TEST_F(ImageLoad, AWebPictureIsShownAndHandedToTheCallback) {
    ASSERT_GT(web.port(), 0);
    ExternalImageLoader* loader = NewLoader();
    loader->SetUrl(Url("/file/pic.png"));
    // SetUrl returns before the download is over; the result arrives while frames are stepped.
    EXPECT_EQ(loader->state(), LoaderState::Loading);
    ASSERT_NE(loader->runningRequest(), nullptr);
    ASSERT_TRUE(AwaitDone(loader));
    ASSERT_EQ(loader->state(), LoaderState::Loaded);
    EXPECT_EQ(loader->runningRequest(), nullptr) << "forgotten once finished";
    Texture2D* picture = Native(loader);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 3);
    EXPECT_EQ(picture->height(), 2);
    EXPECT_EQ(picture->GetPixel32(1, 0), 0x00FF00FFu);
    EXPECT_EQ(picture->GetPixel32(2, 1), 0x80808080u);
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].loader, loader);
    EXPECT_EQ(successes[0].texture, loader->texture());
    EXPECT_EQ(successes[0].address, Url("/file/pic.png"));
    // The count is the loader's own reference. The shared pointer kept in the recorded success
    // does not add to it.
    EXPECT_EQ(loader->texture()->refCount(), 1);

    // A downloaded picture belongs to nobody else: it goes once no one holds it.
    Engine::Ref<Texture2D> native(picture);
    // The recorded success still holds the texture, so it has to go before the loader lets go of
    // its share. After the Step the Ref reads null, and the plain picture pointer must not be used
    // any more.
    successes.clear();
    loader->SetUrl("");
    Step();
    EXPECT_EQ(native.Get(), nullptr);
}

TEST_F(ImageLoad, FailedWebLoadsLogTheirOutcome) {
    struct Case {
        std::string url;
        LogType type;
        std::string text;
        std::chrono::milliseconds timeout{0};
    };
    // An answer that arrived but is of no use (an error status, a body that is no picture) is a
    // warning; a request that got no proper answer is an error. The log is not cleared between
    // cases, so each text must be found in one case only.
    const std::vector<Case> cases = {
        {Url("/status/404"), LogType::Warning,
         "Request finished Successfully, but the server sent an error. Status Code: 404-Not Found Message: status 404"},
        {Url("/drop"), LogType::Error, "Request Finished with Error! Empty reply from server"},
        {Url("/file/notes.txt"), LogType::Warning, "is no picture"},
        {"ftp://127.0.0.1:1/a.png", LogType::Error,
         "Request Finished with Error! Invalid HTTP URL: ftp://127.0.0.1:1/a.png"},
        {Url("/slow/5000/pic.png"), LogType::Error, "Processing the request Timed Out!",
         std::chrono::milliseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Set before SetUrl, as the value is shared by all loaders. In the last case the answer
        // takes 5000 ms and the limit is 300 ms, so the request times out long before AwaitDone
        // gives up.
        ExternalImageLoader::timeout = c.timeout;
        ExternalImageLoader* loader = NewLoader();
        loader->SetUrl(c.url);
        ASSERT_TRUE(AwaitDone(loader));
        EXPECT_EQ(loader->state(), LoaderState::Failed);
        EXPECT_EQ(loader->runningRequest(), nullptr);
        EXPECT_TRUE(Logged(c.type, c.text)) << (log.lines.empty() ? "" : log.lines.back().message);
    }
    EXPECT_TRUE(successes.empty());
}

TEST_F(ImageLoad, AResultForAnAddressNoLongerShownIsIgnored) {
    ExternalImageLoader* loader = NewLoader();
    loader->SetUrl(Url("/slow/300/pic.png"));
    // Holding the request here lets the test follow it after the loader has forgotten it.
    auto first = loader->runningRequest();
    ASSERT_NE(first, nullptr);
    loader->SetUrl("Icons/star"); // a built-in picture, shown at once
    ASSERT_EQ(loader->state(), LoaderState::Loaded);
    Engine::Ref<Texture2D> star(Native(loader));
    ASSERT_TRUE(Await([&] { return first->IsDone(); }));
    // The request can be done before its completion has reached the loader, so two more frames
    // give a late picture the chance to do harm.
    Step(2);
    // Changing the address does not abort the old request; it runs to its end and only its result
    // is dropped.
    EXPECT_EQ(first->State(), Engine::Web::HttpState::Finished);
    EXPECT_EQ(Native(loader), star.Get()) << "the late picture does not replace the star";
    EXPECT_EQ(loader->state(), LoaderState::Loaded);
    EXPECT_EQ(loader->runningRequest(), nullptr);
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].address, "Icons/star");

    // A failure for an address no longer shown does not fail the loader either.
    loader->SetUrl(Url("/drop"));
    auto dropped = loader->runningRequest();
    loader->SetUrl("Icons/star");
    // Waiting for the log line as well shows that the failure was handled and reported, so the
    // state checked next is the one after it.
    ASSERT_TRUE(Await([&] { return dropped->IsDone() && log.Contains("Request Finished with Error!"); }));
    EXPECT_EQ(loader->state(), LoaderState::Loaded);
}

TEST_F(ImageLoad, FreeAbortsTheRunningRequestAndKeepsTheTexture) {
    ExternalImageLoader* loader = NewLoader();
    loader->SetUrl(Url("/slow/5000/pic.png"));
    auto running = loader->runningRequest();
    ASSERT_NE(running, nullptr);
    loader->Free(nullptr);
    EXPECT_EQ(loader->runningRequest(), nullptr);
    // The request is aborted within Free, while the loader turns to Failed through the completion,
    // which may need further frames.
    EXPECT_EQ(running->State(), Engine::Web::HttpState::Aborted);
    ASSERT_TRUE(AwaitDone(loader));
    EXPECT_EQ(loader->state(), LoaderState::Failed);
    EXPECT_TRUE(Logged(LogType::Warning, "Request Aborted!"));

    // Freeing a shown texture gives back its reference and destroys nothing.
    loader->SetUrl("Icons/star");
    std::shared_ptr<UITexture> shown = loader->texture();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->refCount(), 1);
    loader->SetUrl("");
    // A frame in which a pending destruction would take place, so that the non-null check below
    // means something.
    Step();
    EXPECT_EQ(shown->refCount(), 0);
    EXPECT_NE(shown->nativeTexture().Get(), nullptr);
    // The same native object comes back, so built-in pictures are shared, unlike a downloaded one,
    // which goes with its last user.
    EXPECT_EQ(Engine::Images::LoadBuiltin("Icons/star"), shown->nativeTexture().Get());

    // A loader disposed or destroyed while its request runs stops it; the
    // completion that follows reaches nothing.
    loader->SetUrl(Url("/slow/5000/pic.png"));
    running = loader->runningRequest();
    loader->Dispose();
    EXPECT_EQ(running->State(), Engine::Web::HttpState::Aborted);
    ExternalImageLoader* doomed = NewLoader();
    doomed->SetUrl(Url("/slow/5000/pic.png"));
    running = doomed->runningRequest();
    // Destroys the loader made last, so "doomed" dangles from here on; the request is still
    // reachable through "running".
    loaders.pop_back();
    EXPECT_EQ(running->State(), Engine::Web::HttpState::Aborted);
    // One line each for Free, Dispose and the destruction: the abort is logged even when no loader
    // is left to hear of it.
    ASSERT_TRUE(Await([&] { return log.Count("Request Aborted!") == 3; }));
    Step(2);
    EXPECT_EQ(successes.size(), 1u) << "the star only";
}

TEST_F(ImageLoad, CusAddressesLoadTextureAssetsFromTheStoryBundles) {
    ExternalImageLoader* loader = NewLoader();
    const std::string address = "cus://cus://Assets/GameRes/UI/avatar.png"; // every prefix goes
    loader->SetUrl(address);
    ASSERT_TRUE(AwaitDone(loader));
    ASSERT_EQ(loader->state(), LoaderState::Loaded) << log.lines.back().message;
    Texture2D* avatar = Native(loader);
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->width(), 4);
    EXPECT_EQ(avatar->GetPixel32(2, 0), 0x99AABBCCu);
    ASSERT_EQ(successes.size(), 1u);
    // The callback gets the address as it was set, with both prefixes, not the path they were
    // reduced to.
    EXPECT_EQ(successes[0].address, address);

    // No manifest lists it: a failure at once (no completion ever comes).
    loader->SetUrl("cus://Assets/GameRes/UI/none.png");
    EXPECT_EQ(loader->state(), LoaderState::Failed);
    // The prefixes go in one pass: one that the removal joins together stays.
    loader->SetUrl("cus://cucus://s://Assets/GameRes/UI/avatar.png");
    EXPECT_EQ(loader->state(), LoaderState::Failed);
    EXPECT_TRUE(log.Contains("FileNotFoundException"));
    // Listed, but no texture.
    loader->SetUrl("cus://Assets/GameRes/UI/notes.txt");
    ASSERT_TRUE(AwaitDone(loader));
    EXPECT_EQ(loader->state(), LoaderState::Failed);
    EXPECT_EQ(successes.size(), 1u);
}

TEST_F(ImageLoad, OtherAddressesAreBuiltInResources) {
    // The last two would reach the real star.png if they were simply cleaned up and joined to the
    // folder, yet both are refused. The state is read with no frame between, because built-in
    // pictures resolve within SetUrl.
    const std::vector<std::pair<std::string, LoaderState>> cases = {
        {"Icons/star", LoaderState::Loaded},
        {"Icons/none", LoaderState::Failed},
        {"../resources/Icons/star", LoaderState::Failed},
        {"/Icons/star", LoaderState::Failed},
    };
    for (const auto& [address, state] : cases) {
        ExternalImageLoader* loader = NewLoader();
        loader->SetUrl(address);
        EXPECT_EQ(loader->state(), state) << address;
    }
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].address, "Icons/star");
    Texture2D* star = dynamic_cast<Texture2D*>(successes[0].texture->nativeTexture().Get());
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->GetPixel32(1, 1), 0x00000000u);
}

TEST_F(ImageLoad, AThrowingSuccessCallbackIsLoggedAndTheLoaderStaysComplete) {
    ExternalImageLoader* loader = NewLoader();
    // Replaces the recorder set by NewLoader. The exception must not leave SetUrl, and the loader
    // must keep its texture and its one reference.
    loader->SetOnExternalLoadSuccessDelegate([](Engine::UI::Loader*, std::shared_ptr<UITexture>, const std::string&) {
        throw std::runtime_error("callback exploded");
    });
    loader->SetUrl("Icons/star");
    EXPECT_EQ(loader->state(), LoaderState::Loaded);
    EXPECT_EQ(loader->texture()->refCount(), 1);
    EXPECT_TRUE(Logged(LogType::Exception, "callback exploded"));
    loader->SetUrl(Url("/file/pic.png"));
    ASSERT_TRUE(AwaitDone(loader));
    EXPECT_EQ(loader->state(), LoaderState::Loaded);
    EXPECT_EQ(loader->runningRequest(), nullptr);
    // One from the built-in picture, raised inside SetUrl, and one from the web picture, raised
    // while frames were stepped.
    EXPECT_EQ(log.Count("callback exploded"), 2);

    // A callback that drops itself and disposes its loader while it runs.
    ExternalImageLoader* other = NewLoader();
    other->SetOnExternalLoadSuccessDelegate(
        [other](Engine::UI::Loader*, std::shared_ptr<UITexture>, const std::string&) {
            // "other" is captured by this very callable and read again on the next line, so the
            // loader has to keep the callable alive until the call returns, even though it has
            // been removed.
            other->ClearOnExternalLoadSuccessDelegate();
            other->Dispose();
        });
    other->SetUrl("Icons/star");
    EXPECT_FALSE(other->HasOnExternalLoadSuccessDelegate());
    EXPECT_EQ(other->texture(), nullptr);
}

TEST_F(ImageLoad, ScriptsSetAndClearTheSuccessCallback) {
    Engine::Lua::LuaEnv* env = Lua::LuaManager::Instance()->luaEnv();
    ASSERT_NE(env, nullptr);
    ExternalImageLoader* loader = NewLoader();
    // Removes the C++ recorder, so whatever is heard below comes from the script's function.
    loader->ClearOnExternalLoadSuccessDelegate();
    env->Global().Set("loader", loader);
    env->DoString(R"lua(
        loader:SetOnExternalLoadSuccessDelegate(function(l, texture, address)
            SEEN = address
            REFS = texture.refCount
        end))lua");
    loader->SetUrl("Icons/star");
    EXPECT_EQ(env->Global().Get<std::string>("SEEN"), "Icons/star");
    // The loader has taken its reference before it calls out, so the script already sees a count
    // of 1.
    EXPECT_EQ(env->Global().Get<int>("REFS"), 1);

    env->DoString(R"lua(loader:SetOnExternalLoadSuccessDelegate(function() error("script callback broke") end))lua");
    loader->SetUrl(Url("/file/pic.png"));
    ASSERT_TRUE(AwaitDone(loader));
    EXPECT_EQ(loader->state(), LoaderState::Loaded);
    EXPECT_TRUE(log.Contains("script callback broke"));

    env->DoString("loader:ClearOnExternalLoadSuccessDelegate()");
    EXPECT_FALSE(loader->HasOnExternalLoadSuccessDelegate());
}
