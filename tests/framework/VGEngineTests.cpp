// The module host: creation, priorities, ticking, deletion, single instances,
// and the stepped tasks it runs on its behaviour.
#include "engine/core/GameObject.h"
#include "framework/core/ModuleSingleton.h"
#include "framework/core/VGEngine.h"
#include "support/EngineFixture.h"

#include <string>
#include <vector>

using namespace VFramework;
using namespace VFramework::Core;
using Parlor::Testing::EngineFixture;

namespace Demo::Net {

// One list shared by all probes, so the order of calls between modules can be checked, not just
// the calls of each.
std::vector<std::string> calls;

// Self is handed on to ModuleSingleton, which gives each probe class an instance slot of its own.
// Every callback is recorded under the tag, and the two hooks let a test run code from inside a
// tick or a disposal.
template <class Self>
class Probe : public ModuleSingleton<Self>, public IModule {
public:
    void OnCreate(const std::any& param) override {
        calls.push_back(tag + ".create");
        // Without a parameter the any is empty and its type is void, so created stays empty.
        if (param.type() == typeid(std::string)) created = std::any_cast<std::string>(param);
    }
    void OnUpdate() override {
        // Recorded before the hook runs, so a tick whose hook throws still shows in calls, and
        // whatever the hook causes comes after it.
        calls.push_back(tag + ".update");
        if (onUpdate) onUpdate();
    }
    void OnGUI() override { calls.push_back(tag + ".gui"); }
    void OnDispose() override {
        calls.push_back(tag + ".dispose");
        if (onDispose) onDispose();
    }
    std::string tag;
    std::string created;
    std::function<void()> onUpdate;
    std::function<void()> onDispose;
};

class Alpha : public Probe<Alpha> {
public:
    // Set in the constructor because OnCreate already writes the tag.
    Alpha() { tag = "A"; }
};
class Beta : public Probe<Beta> {
public:
    Beta() { tag = "B"; }
};
class Gamma : public Probe<Gamma> {
public:
    Gamma() { tag = "C"; }
};
class Named : public Probe<Named> {
public:
    // Takes the place of the C++ type name in messages, which would otherwise read Demo.Net.Named.
    static std::string_view FullName() { return "VFramework.Network.NetworkManager"; }
};
class Failing : public Probe<Failing> {
public:
    // Throws after the object has been constructed but before the host has registered it.
    void OnCreate(const std::any&) override { throw std::runtime_error("cannot start"); }
};
// A subclass is no exact match for its base.
class AlphaChild : public Alpha {};

} // namespace Demo::Net

namespace {

using namespace Demo::Net;

class Host : public EngineFixture {
protected:
    void SetUp() override {
        // Each stepped frame lasts 0.1 s, so ten make a second; the frame counts in the CheckFrame
        // tests depend on this.
        delta = 0.1;
        EngineFixture::SetUp();
        calls.clear();
        // The route captures this fixture, so TearDown has to remove it before the object dies.
        VLog::RegisterCallback([this](ELogLevel level, const std::string& text) { vlog.emplace_back(level, text); });
    }
    void TearDown() override {
        // Must also forget the single instances, which DeleteModule keeps: otherwise the next test
        // to create Alpha would get "instance already created".
        VGEngine::ResetForTests();
        VLog::ResetForTests();
        EngineFixture::TearDown();
    }
    // Only FrameworkException is turned into text. A std::runtime_error from a module passes
    // through, which is why the failing OnCreate is checked with EXPECT_THROW.
    std::string Error(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const FrameworkException& e) {
            return e.what();
        }
        return "no error";
    }
    // Compares the whole text and the level, so a message with the right words at the wrong
    // severity does not count.
    bool VLogged(ELogLevel level, const std::string& text) const {
        for (auto& [l, t] : vlog)
            if (l == level && t == text) return true;
        return false;
    }
    Engine::Behaviour* MakeRunner(const char* name = "Launcher") {
        return Engine::GameObject::Create(name)->AddComponent<Engine::Behaviour>();
    }
    std::vector<std::pair<ELogLevel, std::string>> vlog;
};

TEST_F(Host, ZeroPrioritiesCountDownAndAPositiveOneTicksFirst) {
    // A priority of 0 means "after those before it": it is replaced by the next number down, here
    // -1 for Alpha and -2 for Beta, so zeros tick in creation order. Gamma keeps its 5 and goes
    // first though it was created last.
    VGEngine::CreateModule<Alpha>(0);
    VGEngine::CreateModule<Beta>(0);
    VGEngine::CreateModule<Gamma>(5);
    // Drops the create entries, leaving only the ticks to compare.
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"C.update", "A.update", "B.update"}));
    const auto& modules = VGEngine::Modules();
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].Priority, 5);
    EXPECT_EQ(modules[1].Priority, -1);
    EXPECT_EQ(modules[2].Priority, -2);
    EXPECT_EQ(VGEngine::FrameCount(), 1);
    EXPECT_TRUE(VLogged(ELogLevel::Log, "Create game module : Demo.Net.Alpha"));
}

TEST_F(Host, CreateChecksPriorityFirstThenDuplicates) {
    Alpha* first = VGEngine::CreateModule<Alpha>(std::string("param"), 3);
    EXPECT_EQ(first->created, "param");
    EXPECT_EQ(Alpha::Instance(), first);
    EXPECT_EQ(Error([] { VGEngine::CreateModule<Alpha>(0); }), "Game module Demo.Net.Alpha is already existed");
    // Alpha breaks both rules here, and the priority message shows which check comes first.
    EXPECT_EQ(Error([] { VGEngine::CreateModule<Alpha>(-1); }), "The priority can not be negative");
    EXPECT_EQ(Error([] { VGEngine::CreateModule<Beta>(-1); }), "The priority can not be negative");
    // The refused Beta was not registered, and the checks below show that Alpha kept its place,
    // its priority and its instance.
    EXPECT_FALSE(VGEngine::Contains(typeid(Beta)));
    ASSERT_EQ(VGEngine::Modules().size(), 1u);
    EXPECT_EQ(VGEngine::Modules()[0].Module, first);
    EXPECT_EQ(VGEngine::Modules()[0].Priority, 3);
    EXPECT_EQ(Alpha::Instance(), first);
}

TEST_F(Host, ExactTypesOnlyAndFullNamesInMessages) {
    VGEngine::CreateModule<Alpha>(0);
    EXPECT_TRUE(VGEngine::Contains(typeid(Alpha)));
    EXPECT_FALSE(VGEngine::Contains(typeid(AlphaChild)));
    // The lookup goes by exact type: it gives null and a warning, not the Alpha that is
    // registered.
    EXPECT_EQ(VGEngine::GetModule<AlphaChild>(), nullptr);
    EXPECT_TRUE(VLogged(ELogLevel::Warning, "Not found game module Demo.Net.AlphaChild"));
    // AlphaChild inherits the instance slot of Alpha, which is taken. Contains finds no
    // AlphaChild, so it is the singleton that refuses, and the message names Alpha.
    EXPECT_EQ(Error([] { VGEngine::CreateModule<AlphaChild>(0); }), "Demo.Net.Alpha instance already created.");
    EXPECT_NE(VGEngine::GetModule<Alpha>(), nullptr);

    // Asking for an instance that was never created gives null and an error line, not an
    // exception.
    EXPECT_EQ(Named::Instance(), nullptr);
    EXPECT_TRUE(VLogged(ELogLevel::Error,
                        "VFramework.Network.NetworkManager is not create. Use VGEngine.CreateModule create."));
}

TEST_F(Host, DeleteDisposesButKeepsTheSingleInstance) {
    Alpha* alpha = VGEngine::CreateModule<Alpha>(0);
    VGEngine::CreateModule<Beta>(0);
    calls.clear();
    VGEngine::DeleteModule<Alpha>();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.dispose"}));
    EXPECT_TRUE(VLogged(ELogLevel::Log, "Delete game module : Demo.Net.Alpha"));
    EXPECT_FALSE(VGEngine::Contains(typeid(Alpha)));
    // The pointer is only compared here, never followed, as the module has been disposed.
    EXPECT_EQ(Alpha::Instance(), alpha) << "the instance is not cleared";
    // This follows from the kept instance: a deleted module cannot be created again, and the
    // message is the singleton's, not the "already existed" of a registered module.
    EXPECT_EQ(Error([] { VGEngine::CreateModule<Alpha>(0); }), "Demo.Net.Alpha instance already created.");
    VGEngine::DeleteModule<Gamma>(); // none: only the log line
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.update"}));
}

TEST_F(Host, AFailedOnCreateLeavesTheModuleUnregisteredWithItsInstanceSet) {
    // The module's own exception reaches the caller unchanged. The instance is set at construction
    // and registration comes only after OnCreate, so the failure leaves the one without the other
    // and a second try is refused.
    EXPECT_THROW(VGEngine::CreateModule<Failing>(0), std::runtime_error);
    EXPECT_FALSE(VGEngine::Contains(typeid(Failing)));
    EXPECT_TRUE(VGEngine::Modules().empty());
    EXPECT_NE(Failing::Instance(), nullptr);
    EXPECT_EQ(Error([] { VGEngine::CreateModule<Failing>(0); }), "Demo.Net.Failing instance already created.");
}

TEST_F(Host, AModuleCreatedDuringTheWalkTicksInThatWalkAndSortsNextTime) {
    Alpha* alpha = VGEngine::CreateModule<Alpha>(0);
    alpha->onUpdate = [] {
        // The hook runs on each tick, so it must check first: a second create would throw.
        if (!VGEngine::Contains(typeid(Beta))) VGEngine::CreateModule<Beta>(9);
    };
    calls.clear();
    VGEngine::Update();
    // Beta is added behind Alpha and the running walk still reaches it. Its priority of 9 only
    // counts once the list is sorted for the next Update, where it moves to the front.
    EXPECT_EQ(calls, (std::vector<std::string>{"A.update", "B.create", "B.update"}));
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.update", "A.update"}));
    calls.clear();
    // The GUI walk follows the same sorted order as the ticks.
    VGEngine::DrawModulesGUIContent();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.gui", "A.gui"}));
}

TEST_F(Host, AModuleMayDeleteItselfWhileTicking) {
    Alpha* alpha = VGEngine::CreateModule<Alpha>(0);
    VGEngine::CreateModule<Beta>(0);
    // The hook being run is a member of the very module it deletes, so the host must keep the
    // object alive until OnUpdate has returned.
    alpha->onUpdate = [] { VGEngine::DeleteModule<Alpha>(); };
    VGEngine::Update();
    EXPECT_FALSE(VGEngine::Contains(typeid(Alpha)));
    EXPECT_EQ(Alpha::Instance(), alpha);
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.update"}));
}

TEST_F(Host, AModuleThatThrowsIsLoggedAndTheOthersStillTick) {
    // Alpha needs the higher priority: only if it ticks first does Beta's entry show that the walk
    // went on after the exception.
    Alpha* alpha = VGEngine::CreateModule<Alpha>(2);
    VGEngine::CreateModule<Beta>(1);
    alpha->onUpdate = [] { throw std::runtime_error("alpha broke"); };
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.update", "B.update"}));
    EXPECT_TRUE(log.Contains("alpha broke"));
    // The frame still counts although a module threw.
    EXPECT_EQ(VGEngine::FrameCount(), 1);
}

TEST_F(Host, AModuleWhoseDisposeThrowsIsLoggedAndStillLeavesTheList) {
    Alpha* alpha = VGEngine::CreateModule<Alpha>(0);
    VGEngine::CreateModule<Beta>(0);
    // Disposal runs on the way out of the list; if its exception stopped DeleteModule, Alpha would
    // go on ticking.
    alpha->onDispose = [] { throw std::runtime_error("alpha would not go"); };
    VGEngine::DeleteModule<Alpha>();
    EXPECT_TRUE(log.Contains("alpha would not go"));
    EXPECT_FALSE(VGEngine::Contains(typeid(Alpha)));
    calls.clear();
    VGEngine::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.update"}));
}

TEST_F(Host, InitializeOnceWithARealBehaviour) {
    // A refused call must leave the host uninitialized, or the real Initialize below would fail.
    EXPECT_EQ(Error([] { VGEngine::Initialize(nullptr, nullptr); }), "VFramework behaviour is null.");
    Engine::Behaviour* first = MakeRunner();
    std::vector<std::string> routed;
    VGEngine::Initialize(first, [&](ELogLevel, const std::string& text) { routed.push_back(text); });
    // The host makes the object of its behaviour persistent, so the tasks it runs there do not end
    // with a scene.
    EXPECT_TRUE(first->gameObject()->persistent());
    Engine::Behaviour* second = MakeRunner("Other");
    EXPECT_EQ(Error([&] { VGEngine::Initialize(second, nullptr); }), "VGEngine is already initialized.");
    // The refusal comes before the second object is touched.
    EXPECT_FALSE(second->gameObject()->persistent());

    VGEngine::CreateModule<Alpha>(0);
    // Exactly one line: neither Initialize nor the refused second call writes to the route.
    EXPECT_EQ(routed, (std::vector<std::string>{"Create game module : Demo.Net.Alpha"}));

    // Tasks run on the first behaviour: stopping its tasks stops them.
    auto waiter = []() -> Engine::Task { co_await Engine::WaitForSeconds(100); };
    // The wait of 100 s never ends within the test, so a change of status can only come from a
    // stop. Stopping the tasks of second must leave it running, which shows that it belongs to
    // first.
    Engine::TaskHandle handle = VGEngine::StartCoroutine(waiter());
    EXPECT_EQ(handle.status(), Engine::TaskStatus::Running);
    second->StopAllCoroutines();
    EXPECT_EQ(handle.status(), Engine::TaskStatus::Running);
    first->StopAllCoroutines();
    EXPECT_EQ(handle.status(), Engine::TaskStatus::Stopped);
}

TEST_F(Host, SteppedTasksForwardToTheBehaviour) {
    const std::string notReady = "VGEngine is not initialize. Use VGEngine.Initialize";
    auto once = []() -> Engine::Task { co_await Engine::NextFrame(); };
    // Without a behaviour there is nothing to run tasks on, so all three calls raise the same
    // message, even a stop with an empty handle.
    EXPECT_EQ(Error([&] { VGEngine::StartCoroutine(once()); }), notReady);
    EXPECT_EQ(Error([] { VGEngine::StopCoroutine(Engine::TaskHandle()); }), notReady);
    EXPECT_EQ(Error([] { VGEngine::StopAllCoroutines(); }), notReady);

    VGEngine::Initialize(MakeRunner(), nullptr);
    int ticks = 0;
    // Never finishes by itself, so it can only reach Stopped, while once ends as Done.
    auto counter = [&]() -> Engine::Task {
        for (;;) {
            ++ticks;
            co_await Engine::NextFrame();
        }
    };
    Engine::TaskHandle a = VGEngine::StartCoroutine(counter());
    Engine::TaskHandle b = VGEngine::StartCoroutine(once());
    Step(2);
    EXPECT_EQ(b.status(), Engine::TaskStatus::Done);
    // Only a lower bound, so the test does not depend on whether a task's first part runs at once
    // or in the next frame.
    EXPECT_GE(ticks, 2);
    VGEngine::StopCoroutine(a);
    EXPECT_EQ(a.status(), Engine::TaskStatus::Stopped);
    // StopCoroutine ended only the task it was given, so a new one is started for
    // StopAllCoroutines to stop.
    Engine::TaskHandle c = VGEngine::StartCoroutine(counter());
    VGEngine::StopAllCoroutines();
    EXPECT_EQ(c.status(), Engine::TaskStatus::Stopped);
}

TEST_F(Host, CheckFrameComplainsWhenUpdateIsNotCalledForASecond) {
    VGEngine::Initialize(MakeRunner(), nullptr);
    // Nine frames make 0.9 s, just short of the second after which the host complains. The six
    // below bring it to 1.5 s, well past the limit.
    Step(9);
    EXPECT_FALSE(log.Contains("Please call update method : VEngine.Update"));
    Step(6);
    ASSERT_EQ(log.Count("Please call update method : VEngine.Update"), 1);
    for (auto& line : log.lines) {
        if (line.message.find("Please call update method") != std::string::npos) {
            // It arrives in the engine log as an exception, not as a plain error line.
            EXPECT_EQ(line.type, Engine::LogType::Exception);
        }
    }
    // Two more seconds without an Update, enough for a repeated check to show itself.
    Step(20);
    EXPECT_EQ(log.Count("Please call update method : VEngine.Update"), 1) << "checked once";
}

TEST_F(Host, CheckFrameIsQuietWhenUpdateRuns) {
    VGEngine::Initialize(MakeRunner(), nullptr);
    // One Update is enough to satisfy the check. Step does not call it, as the test above shows,
    // so without this line the complaint would come.
    VGEngine::Update();
    Step(20);
    EXPECT_FALSE(log.Contains("Please call update method"));
}

} // namespace
