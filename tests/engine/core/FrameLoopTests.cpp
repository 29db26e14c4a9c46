// The frame contract: callback order, exceptions, time and the virtual clock.
#include "engine/base/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "support/EngineFixture.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Runs real engine frames through Step and checks what they left behind. Most tests compare an
// ordered list of strings: Recorder and the two endless tasks send a tag plus a callback name
// through Trace into the vector that g_trace points at, which the fixture owns and installs after
// the engine is up. Because hooks, behaviours and tasks share that one list, its order is the
// order across all of them. Tests clear it between stages so that each comparison covers one
// stretch of frames. The remaining tests read the clock, the input state or the log after a known
// number of steps.
std::vector<std::string>* g_trace = nullptr;

// Entries are dropped while no vector is installed, which is the case before SetUp assigns g_trace
// and after TearDown clears it.
void Trace(const std::string& s) {
    if (g_trace) g_trace->push_back(s);
}

class Recorder : public Behaviour {
public:
    std::string tag;
    explicit Recorder(std::string t) : tag(std::move(t)) {}
    void Awake() override { Trace(tag + ".Awake"); }
    void OnEnable() override { Trace(tag + ".OnEnable"); }
    void Start() override { Trace(tag + ".Start"); }
    void Update() override { Trace(tag + ".Update"); }
    void LateUpdate() override { Trace(tag + ".LateUpdate"); }
    void OnGUI() override { Trace(tag + ".OnGUI"); }
    void OnDisable() override { Trace(tag + ".OnDisable"); }
    void OnDestroy() override { Trace(tag + ".OnDestroy"); }
};

class FrameLoop : public EngineFixture {
protected:
    std::vector<std::string> trace;
    void SetUp() override {
        EngineFixture::SetUp();
        g_trace = &trace;
    }
    // The engine goes down first, while g_trace still points at a live vector, so callbacks raised
    // by the shutdown have somewhere to write. The pointer is cleared afterwards because the
    // vector dies with the fixture.
    void TearDown() override {
        EngineFixture::TearDown();
        g_trace = nullptr;
    }
};

// The wait comes before the trace, so starting the task records nothing and each resume adds one
// entry. The tag is taken by value because the coroutine outlives the call that created it.
Task EveryStep(std::string tag) {
    for (;;) {
        co_await NextFrame();
        Trace(tag + ".task");
    }
}

// Same shape as EveryStep, but resumed after the GUI phase, which makes its entry the last one of
// a frame.
Task AtEndOfFrame(std::string tag) {
    for (;;) {
        co_await WaitForEndOfFrame();
        Trace(tag + ".endOfFrame");
    }
}

} // namespace

TEST_F(FrameLoop, CallbacksRunInTheDocumentedOrder) {
    auto* go = GameObject::Create("a");
    auto* r = go->AddComponent<Recorder>("a");
    // Start is absent here: it is held back until the first Step, where it runs just before the
    // first Update.
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable"})) << "Awake runs on creation";
    trace.clear();
    r->StartCoroutine(EveryStep("a"));
    r->StartCoroutine(AtEndOfFrame("a"));
    FrameHooks::Add(FramePhase::Events, [] { Trace("events"); });
    FrameHooks::Add(FramePhase::Timers, [] { Trace("timers"); });
    FrameHooks::Add(FramePhase::Animation, [] { Trace("animation"); });
    FrameHooks::Add(FramePhase::Render, [] { Trace("render"); });
    FrameHooks::Add(FramePhase::GUI, [] { Trace("gui"); });
    Step();
    // Within a phase the behaviours come before the hook, as with a.OnGUI and then gui. The task
    // waiting for the next frame resumes after Update and before the timers.
    EXPECT_EQ(trace, (std::vector<std::string>{"events", "a.Start", "a.Update", "a.task", "timers", "animation",
                                               "a.LateUpdate", "render", "a.OnGUI", "gui", "a.endOfFrame"}));
    trace.clear();
    Destroy(go);
    EXPECT_TRUE(Ref<GameObject>(go)) << "a deferred destroy waits for the end of the frame";
    Step();
    // The final two entries are OnDisable and then OnDestroy, so the destroy happens after
    // everything else the frame recorded.
    EXPECT_EQ(trace.back(), "a.OnDestroy");
    EXPECT_EQ(trace[trace.size() - 2], "a.OnDisable");
}

TEST_F(FrameLoop, UpdatesRunInCreationOrderAndNewcomersStartNextFrame) {
    // Adds a behaviour from inside Update, while the engine is going through its behaviours. The
    // flag limits this to the first frame.
    struct Spawner : Behaviour {
        void Update() override {
            Trace("spawner.Update");
            if (!spawned) {
                spawned = true;
                GameObject::Create("late")->AddComponent<Recorder>("late");
            }
        }
        bool spawned = false;
    };
    GameObject::Create("first")->AddComponent<Recorder>("first");
    GameObject::Create("spawner")->AddComponent<Spawner>();
    GameObject::Create("second")->AddComponent<Recorder>("second");
    // This frame creates "late"; the next one is compared. There late.Start precedes even
    // first.Update, because pending starts run ahead of the updates, while late.Update follows
    // second.Update because "late" was created last.
    Step();
    trace.clear();
    Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"late.Start", "first.Update", "spawner.Update", "second.Update",
                                               "late.Update", "first.LateUpdate", "second.LateUpdate",
                                               "late.LateUpdate", "first.OnGUI", "second.OnGUI", "late.OnGUI"}));
}

TEST_F(FrameLoop, AnEscapingExceptionIsLoggedAndTheFrameGoesOn) {
    // Created before the recorder, so its exception is thrown ahead of r.Update in the same pass.
    // Two steps give two logged exceptions and two r.Update entries: the throwing behaviour is
    // neither disabled nor able to stop the others.
    struct Thrower : Behaviour {
        void Update() override { throw std::runtime_error("boom in update"); }
    };
    GameObject::Create("t")->AddComponent<Thrower>();
    GameObject::Create("r")->AddComponent<Recorder>("r");
    Step(2);
    EXPECT_EQ(log.CountOf(LogType::Exception), 2);
    EXPECT_TRUE(log.Contains("boom in update"));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "r.Update"), 2);
}

TEST_F(FrameLoop, InactiveObjectsAndDisabledBehavioursGetNoCallbacks) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child", parent->transform());
    parent->SetActive(false);
    // Adding a component normally runs Awake at once; under an inactive parent it is postponed
    // until the parent is activated.
    child->AddComponent<Recorder>("c");
    Step();
    EXPECT_TRUE(trace.empty()) << "an object under an inactive parent is not awake";
    parent->SetActive(true);
    Step();
    EXPECT_EQ(trace[0], "c.Awake");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "c.Update"), trace.end());
    trace.clear();
    // OnDisable runs inside SetEnabled, without a Step. The frame that follows then records
    // nothing at all.
    child->GetComponent<Recorder>()->SetEnabled(false);
    EXPECT_EQ(trace, std::vector<std::string>{"c.OnDisable"});
    trace.clear();
    Step();
    EXPECT_TRUE(trace.empty());
}

TEST_F(FrameLoop, VirtualClockMakesTimeExact) {
    Time::SetTimeScale(0.5f);
    // A step is 0.02 s of virtual time. Ten steps make 0.2 s of real time and, at scale 0.5, 0.1 s
    // of game time.
    Step(10);
    EXPECT_EQ(Time::frameCount(), 10);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.01f);
    EXPECT_NEAR(Time::time(), 0.1, 1e-9);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 0.2, 1e-9);
    // Moves only the clock, with no frame run: 0.2 + 1.5 = 1.7.
    Time::AdvanceVirtual(1.5);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 1.7, 1e-9) << "a test can make real time pass inside a frame";
}

TEST_F(FrameLoop, TimeScaleRefusesValuesThatAreNotFinite) {
    Time::SetTimeScale(0.5f);
    // Each refused value leaves the scale at 0.5 and logs one message, hence the count of 3. Two
    // steps then add 2 * 0.02 * 0.5 = 0.02 s of game time.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        Time::SetTimeScale(bad);
        EXPECT_EQ(Time::timeScale(), 0.5f) << bad;
    }
    EXPECT_EQ(log.Count("Time.timeScale"), 3);
    Step(2);
    EXPECT_NEAR(Time::time(), 0.02, 1e-9) << "game time stays a number";
    Time::SetTimeScale(-1);
    EXPECT_EQ(Time::timeScale(), 0.0f) << "a negative scale still clamps to 0";
    Time::SetTimeScale(1);
}

TEST_F(FrameLoop, KeyDownLastsOneFrame) {
    struct KeyWatcher : Behaviour {
        int downs = 0, helds = 0;
        void Update() override {
            // The two queries spell the key differently, so the counts also depend on names being
            // matched without regard to case.
            downs += Input::GetKeyDown("Space");
            helds += Input::GetKey("space");
        }
    };
    auto* w = GameObject::Create("w")->AddComponent<KeyWatcher>();
    Input::InjectKey("space", true);
    // The press counts as down in the first of these frames only and as held in all three. The
    // release comes before the fourth frame, which adds to neither count.
    Step(3);
    Input::InjectKey("space", false);
    Step();
    EXPECT_EQ(w->downs, 1);
    EXPECT_EQ(w->helds, 3);
    EXPECT_FALSE(Input::GetKey("space"));
}

TEST_F(FrameLoop, StartupHooksRunOnceInTheirPhases) {
    // The fixture has already started the engine, so it is shut down to let the hooks be
    // registered ahead of the start that runs them.
    Runtime::Shutdown();
    std::vector<std::string> order;
    Runtime::AddStartupHook(StartupPhase::AfterFirstSceneLoad, [&] {
        order.push_back(std::string("after scene: ") + (GameObject::Find("fromScene") ? "found" : "missing"));
    });
    Runtime::AddStartupHook(StartupPhase::AfterAppStart, [&] {
        order.push_back(std::string("app start: ") + (GameObject::Find("fromScene") ? "found" : "missing"));
    });
    std::ofstream(data() / "scenes" / "list.json") << R"({"scenes": ["First"]})";
    std::ofstream(data() / "scenes" / "First.scene.json") << R"({"objects": [{"name": "fromScene"}]})";
    Restart(true);
    Step(3);
    // The hooks were registered in the opposite order, so the phase decides when each one runs. At
    // app start the first scene's object does not exist yet.
    EXPECT_EQ(order, (std::vector<std::string>{"app start: missing", "after scene: found"}));
    // The hooks hold references to the local vector, so they must be gone before a later start
    // could call them.
    Runtime::ClearStartupHooks();
}
