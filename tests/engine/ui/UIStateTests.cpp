/*
 * Checks the parts of the UI that keep process-wide state: deferred text updates, the package
 * registry, the object factory's extensions and the configuration. Nothing is drawn here; the
 * tests call the static functions directly and read the state back. Because that state outlives a
 * single test, the fixture resets the UI after each one. The last test checks that this reset
 * really restores the defaults the others start from.
 */
#include "engine/ui/Stage.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIConfig.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/UIPackage.h"
#include "support/EngineFixture.h"

#include <stdexcept>

using namespace Engine::UI;

namespace {

class UIStateTest : public Parlor::Testing::EngineFixture {
protected:
    // The UI is reset while the engine fixture is still up, then the engine goes down.
    void TearDown() override {
        Reset();
        EngineFixture::TearDown();
    }
};

TEST_F(UIStateTest, DeferredTextRebuildsWaitForTheForcedUpdate) {
    Stage::SetApplicationPaused(true);
    EXPECT_TRUE(Stage::applicationPaused());
    std::string a = "old a", b = "old b";
    int fieldA = 0, fieldB = 0;
    // The address is the key that names a field; the int behind it is not used by the test.
    Stage::DeferTextUpdate(&fieldA, [&] { a = "first"; });
    Stage::DeferTextUpdate(&fieldB, [&] { b = "new b"; });
    Stage::DeferTextUpdate(&fieldA, [&] { a = "latest"; }); // replaces A's
    // Three calls under two keys leave two entries, and no callback has run yet.
    EXPECT_EQ(Stage::pendingTextUpdates(), 2);
    EXPECT_EQ(a, "old a");

    Stage::SetApplicationPaused(false);
    Stage::ForceTextUpdate();
    EXPECT_EQ(a, "latest");
    EXPECT_EQ(b, "new b");
    EXPECT_EQ(Stage::pendingTextUpdates(), 0);
    // Counts forced updates, not rebuilds: this one ran two callbacks and adds one.
    EXPECT_EQ(Stage::forcedTextUpdateCount(), 1);

    Stage::DeferTextUpdate(&fieldA, [&] { a = "never"; });
    // Cancelling drops the entry for this key, so the forced update below has nothing to run and a
    // keeps its value.
    Stage::CancelTextUpdate(&fieldA);
    Stage::ForceTextUpdate();
    EXPECT_EQ(a, "latest");
}

TEST_F(UIStateTest, PackageRegistry) {
    UIPackage* main = UIPackage::AddPackage("Main_View");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(UIPackage::AddPackage("Main_View"), main) << "a name is registered once";
    UIPackage::AddPackage("Game");
    UIPackage::AddPackage("Dialogs");
    EXPECT_EQ(UIPackage::GetPackages().size(), 3u);

    EXPECT_TRUE(UIPackage::RemovePackage("Game"));
    // Removing a name that is already gone returns false and logs, but does not throw.
    EXPECT_FALSE(UIPackage::RemovePackage("Game"));
    EXPECT_TRUE(log.Contains("no package named 'Game'"));
    EXPECT_EQ(UIPackage::AddPackage(""), nullptr);

    // Game is put back so that the sweep has two packages to remove, Game and Dialogs.
    UIPackage::AddPackage("Game");
    UIPackage::RemoveAllPackagesExcept("Main_View");
    auto left = UIPackage::GetPackages();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->name(), "Main_View");
    UIPackage::RemoveAllPackagesExcept("Absent"); // the kept name need not exist
    EXPECT_TRUE(UIPackage::GetPackages().empty());
}

TEST_F(UIStateTest, ADisposingPackageMayRemoveAnother) {
    // Disposing A removes B from the registry while RemoveAllPackagesExcept is still at work. The
    // sweep must therefore cope with packages vanishing under it and must not touch B again.
    struct Chained : UIPackage {
        using UIPackage::UIPackage;
        void Dispose() override { UIPackage::RemovePackage("B"); }
    };
    UIPackage::AddPackage(std::make_unique<Chained>("A"));
    UIPackage::AddPackage("B");
    UIPackage::AddPackage("Keep");
    UIPackage::RemoveAllPackagesExcept("Keep");
    ASSERT_EQ(UIPackage::GetPackages().size(), 1u);
    EXPECT_EQ(UIPackage::GetPackages()[0]->name(), "Keep");
}

// Stands in for a loader with its own source. It reports the result from inside LoadExternal, so
// the state is already final when SetUrl returns.
struct TestLoader : Loader {
    static inline int made = 0;
    TestLoader() { ++made; }
    void LoadExternal() override {
        if (url() == "bad")
            onExternalLoadFailed();
        else
            onExternalLoadSuccess(std::make_shared<UITexture>());
    }
};

TEST_F(UIStateTest, LoaderExtensionAndExternalLoads) {
    // With no extension set, the factory still hands out a loader, and one without a url is Empty.
    EXPECT_EQ(UIObjectFactory::NewLoader()->state(), LoaderState::Empty);
    UIObjectFactory::SetLoaderExtension([] { return std::make_unique<TestLoader>(); });
    auto loader = UIObjectFactory::NewLoader();
    EXPECT_EQ(TestLoader::made, 1);

    loader->SetUrl("cus://a.png");
    ASSERT_EQ(loader->state(), LoaderState::Loaded);
    auto texture = loader->texture();
    // This counts users of the texture, not the local handle: it drops to 0 below while the test
    // still holds the handle.
    EXPECT_EQ(texture->refCount(), 1);
    loader->SetUrl("bad"); // frees the shown texture first
    EXPECT_EQ(texture->refCount(), 0);
    EXPECT_EQ(loader->state(), LoaderState::Failed);

    // The plain loader has no external source.
    auto plain = std::make_unique<Loader>();
    plain->SetUrl("http://example.invalid/a.png");
    EXPECT_EQ(plain->state(), LoaderState::Failed);
}

TEST_F(UIStateTest, PackageItemExtensionsAndTheUserDataSlot) {
    struct Button : UIComponent {};
    UIObjectFactory::SetPackageItemExtension("ui://Main/btn", [] {
        auto b = std::make_unique<Button>();
        // The slot is a std::any, so the literal is wrapped in std::string: a bare literal would
        // be stored as const char* and the any_cast below would throw.
        b->data = std::string("extend");
        return b;
    });
    auto made = UIObjectFactory::NewComponent("ui://Main/btn");
    EXPECT_NE(dynamic_cast<Button*>(made.get()), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(made->data), "extend");
    // The creator did not set this; NewComponent fills in the url it was asked for.
    EXPECT_EQ(made->resourceURL, "ui://Main/btn");

    auto plain = UIObjectFactory::NewComponent("ui://Main/other");
    EXPECT_EQ(dynamic_cast<Button*>(plain.get()), nullptr);
    EXPECT_FALSE(plain->data.has_value());

    EXPECT_THROW(UIObjectFactory::SetPackageItemExtension("", [] { return std::make_unique<UIComponent>(); }),
                 std::invalid_argument);
    // An empty creator removes the entry, whereas an empty url is refused with an exception.
    UIObjectFactory::SetPackageItemExtension("ui://Main/btn", {});
    EXPECT_FALSE(UIObjectFactory::HasPackageItemExtension("ui://Main/btn"));
}

TEST_F(UIStateTest, ConfigDefaultsAndReset) {
    EXPECT_TRUE(UIConfig::unloadBundleOnDispose);
    UIConfig::defaultFont = "SourceHanSansCN-Regular";
    UIConfig::unloadBundleOnDispose = false;
    // Changes Stage as well as UIConfig, to show that one Reset restores both.
    Stage::SetApplicationPaused(true);
    Reset();
    EXPECT_EQ(UIConfig::defaultFont, "");
    EXPECT_TRUE(UIConfig::unloadBundleOnDispose);
    EXPECT_FALSE(Stage::applicationPaused());
}

} // namespace
