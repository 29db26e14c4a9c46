// Calls into code the engine does not own (frame hooks, scene handlers and
// completions, wait predicates of stepped tasks): whatever they throw is
// logged, the engine's own bookkeeping completes, and the next call of the
// same kind works.
#include "engine/base/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scenes.h"
#include "support/EngineFixture.h"

#include <fstream>
#include <functional>
#include <stdexcept>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

struct Host : Behaviour {};

Task WaitOn(std::function<bool()> until, int& resumed) {
    co_await WaitUntil(std::move(until));
    ++resumed;
}

class ForeignCalls : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        for (const char* name : {"A", "B"})
            std::ofstream(data() / "scenes" / (std::string(name) + ".scene.json")) << R"({"objects": []})";
        host = GameObject::Create("host")->AddComponent<Host>();
    }

public:
    Host* host = nullptr;
};

// One kind of foreign call: `faulty` registers a throwing callee, `next` a
// well-behaved one; `count` is what the well-behaved one raises by one.
struct Kind {
    const char* name;
    std::function<void(ForeignCalls&, int&count)> faulty, next;
};

TEST_F(ForeignCalls, AThrowingCalleeOfEachKindLeavesTheNextOneWorking) {
    const Kind kinds[] = {
        {"frame hook (not a std::exception)",
         [](ForeignCalls&, int&) { FrameHooks::Add(FramePhase::Events, [] { throw 42; }); },
         [](ForeignCalls&, int& n) { FrameHooks::Add(FramePhase::Events, [&n] { n = 1; }); }},
        {"scene loaded handler",
         [](ForeignCalls&, int&) {
             int id =
                 Scenes::AddSceneLoadedHandler([](const SceneInfo&, LoadSceneMode) { throw std::runtime_error("x"); });
             Scenes::LoadSceneAsync("A", LoadSceneMode::Additive);
             (void)id;
         },
         [](ForeignCalls&, int& n) {
             Scenes::LoadSceneAsync("B", LoadSceneMode::Additive)->completed = [&n](AsyncOperation&) { ++n; };
         }},
        {"scene completion",
         [](ForeignCalls&, int&) {
             Scenes::LoadSceneAsync("A", LoadSceneMode::Additive)->completed = [](AsyncOperation&) {
                 throw std::runtime_error("x");
             };
         },
         [](ForeignCalls&, int& n) {
             Scenes::LoadSceneAsync("B", LoadSceneMode::Additive)->completed = [&n](AsyncOperation&) { ++n; };
         }},
        {"task wait predicate",
         [](ForeignCalls& f, int& n) {
             f.host->StartCoroutine(WaitOn([]() -> bool { throw std::runtime_error("x"); }, n));
         },
         [](ForeignCalls& f, int& n) { f.host->StartCoroutine(WaitOn([] { return true; }, n)); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        FrameHooks::Clear();
        const int scenes = Scenes::sceneCount();
        const int exceptions = log.CountOf(LogType::Exception);
        int count = 0;
        k.faulty(*this, count);
        Step(2);
        EXPECT_GE(log.CountOf(LogType::Exception), exceptions + 1) << "the failure is logged";
        EXPECT_EQ(count, 0);
        k.next(*this, count);
        Step(3);
        EXPECT_EQ(count, 1) << "the next call of the kind completes";
        EXPECT_LE(Scenes::sceneCount() - scenes, 2) << "no scene is loaded twice";
    }
}

} // namespace
