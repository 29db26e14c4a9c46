// Pointer clicks on colliders: the ray from the camera, the nearest hit, the
// press and release pairing, the UI taking the pointer, and handlers that throw.
#include "engine/core/EventSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "support/EngineFixture.h"

#include <stdexcept>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Feeds mouse and touch input to the engine, steps frames and looks at which Clicks components
// recorded a click. The Pointer fixture replaces the camera with a fixed mapping from pixels to
// rays, so a test picks a box by its coordinates. Press() and Release() only inject input; a
// Step() has to follow before a click is delivered. EventSystem is static state and is reset
// around each test.
class Clicks final : public Behaviour, public IPointerClickHandler {
public:
    void OnPointerClick(const PointerEventData& data) override {
        // Recorded before the throw, so a test can count the calls of a throwing handler too.
        got.push_back(data);
        if (throws) throw std::runtime_error("handler failed on purpose");
    }
    std::vector<PointerEventData> got;
    bool throws = false;
};

// A straight-on camera: screen pixel (x, y) looks down +z from (x/100, y/100, -10).
class Pointer : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EventSystem::Reset();
        // A hundred pixels make one unit: pixel (300, 0) looks at x = 3, the middle of a box
        // placed at (3, 0, 0).
        EventSystem::SetPointerRayProvider([](Vector2 p) {
            return std::optional<Ray>(Ray({p.x / 100, p.y / 100, -10}, {0, 0, 1}));
        });
    }
    void TearDown() override {
        EventSystem::Reset();
        EngineFixture::TearDown();
    }
    // A unit box at `at` with a click handler.
    Clicks* Box(const char* name, Vector3 at, Transform* parent = nullptr) {
        GameObject* go = parent ? GameObject::Create(name, parent) : GameObject::Create(name);
        go->transform()->SetPosition(at);
        go->AddComponent<BoxCollider>();
        return go->AddComponent<Clicks>();
    }
    void Press(Vector2 p, int button = 0) {
        // The move comes first so that the button goes down at `p` and not at the pointer's last
        // place.
        Input::InjectMouseMove(p);
        Input::InjectMouseButton(button, true);
    }
    void Release(Vector2 p, int button = 0) {
        Input::InjectMouseMove(p);
        Input::InjectMouseButton(button, false);
    }
    void Click(Vector2 p, int button = 0) {
        // Both halves are injected before a single Step(), so a press and release within one frame
        // must still make a click.
        Press(p, button);
        Release(p, button);
        Step();
    }
};

} // namespace

TEST_F(Pointer, AClickReachesTheNearestColliderOnly) {
    Clicks* front = Box("front", {0, 0, 0});
    Clicks* behind = Box("behind", {0, 0, 5});
    Clicks* aside = Box("aside", {3, 0, 0});
    Click({0, 0});
    ASSERT_EQ(front->got.size(), 1u);
    EXPECT_TRUE(behind->got.empty()) << "the box behind is hidden by the front one";
    EXPECT_TRUE(aside->got.empty());
    const PointerEventData& d = front->got[0];
    EXPECT_EQ(d.pointerPress, front->gameObject());
    EXPECT_EQ(d.button, 0);
    // Mouse buttons have negative ids, -1 for the left and -2 for the right below, which keeps
    // them apart from finger ids.
    EXPECT_EQ(d.pointerId, -1);
    EXPECT_EQ(d.pointerCurrentRaycast.collider, front->GetComponent<BoxCollider>());
    // The hit lies on the near face: a unit box centred at z = 0 begins at -0.5.
    EXPECT_NEAR(d.pointerCurrentRaycast.point.z, -0.5f, 1e-4f);

    Click({300, 0}, 1); // the right button, on the other box
    ASSERT_EQ(aside->got.size(), 1u);
    EXPECT_EQ(aside->got[0].button, 1);
    EXPECT_EQ(aside->got[0].pointerId, -2);

    front->gameObject()->SetActive(false); // an inactive object is no longer hit
    Click({0, 0});
    EXPECT_EQ(behind->got.size(), 1u);
}

TEST_F(Pointer, PressAndReleaseMustLandOnTheSameObject) {
    Clicks* a = Box("a", {0, 0, 0});
    Clicks* b = Box("b", {3, 0, 0});
    Press({0, 0});
    Step();
    Release({300, 0});
    Step();
    EXPECT_TRUE(a->got.empty());
    EXPECT_TRUE(b->got.empty()) << "a release alone is no click";

    Press({0, 0});
    Step(3); // held over several frames
    // Moves by 0.2 and 0.1 units, inside the box's half width of 0.5, so a small drag still ends
    // as a click.
    Input::InjectMouseMove({20, 10});
    Step();
    Release({10, 20}); // still on a
    Step();
    ASSERT_EQ(a->got.size(), 1u);
    EXPECT_EQ(a->got[0].pressPosition, Vector2(0, 0));
    EXPECT_EQ(a->got[0].position, Vector2(10, 20));

    // The press is still pending while its object is destroyed, and the release must cope with
    // that. `a` went with its object, so only `b` can be inspected.
    Press({0, 0}); // the pressed object goes away before the release
    Step();
    DestroyImmediate(a->gameObject());
    Release({0, 0});
    Step();
    EXPECT_TRUE(b->got.empty());
}

TEST_F(Pointer, TheUiTakesThePointerFirst) {
    Clicks* box = Box("box", {0, 0, 0});
    bool uiHere = true;
    // Captures the flag by reference, so the test switches the UI on and off without setting a new
    // callback.
    EventSystem::SetUiHitTest([&](Vector2) { return uiHere; });
    Click({0, 0});
    EXPECT_TRUE(box->got.empty()) << "a press the UI takes never reaches the scene";

    Press({0, 0}); // pressed on the scene, released over a UI object
    // Injecting asks no hit test; that happens in Step(). Clearing the flag after Press()
    // therefore still lets the press land on the scene.
    uiHere = false;
    Step();
    uiHere = true;
    Release({0, 0});
    Step();
    EXPECT_TRUE(box->got.empty());

    // With the UI test removed the same click arrives, so the UI alone held back the earlier ones.
    EventSystem::SetUiHitTest(nullptr);
    Click({0, 0});
    EXPECT_EQ(box->got.size(), 1u);
}

TEST_F(Pointer, AThrowingHandlerIsLoggedAndTheNextClickArrives) {
    GameObject* go = GameObject::Create("two");
    go->AddComponent<BoxCollider>();
    Clicks* first = go->AddComponent<Clicks>();
    Clicks* second = go->AddComponent<Clicks>();
    first->throws = true;
    Click({0, 0});
    EXPECT_TRUE(log.Contains("handler failed on purpose"));
    EXPECT_EQ(second->got.size(), 1u) << "the other handler on the object still runs";
    Click({0, 0});
    EXPECT_EQ(first->got.size(), 2u);
    EXPECT_EQ(second->got.size(), 2u);

    // Outside callbacks that throw count as "no camera" and "no UI".
    EventSystem::SetUiHitTest([](Vector2) -> bool { throw std::runtime_error("ui test failed"); });
    EventSystem::SetPointerRayProvider([](Vector2) -> std::optional<Ray> { throw std::runtime_error("no camera"); });
    Click({0, 0});
    EXPECT_TRUE(log.Contains("ui test failed"));
    EXPECT_TRUE(log.Contains("no camera"));
    // A failing UI test does not block the scene, so the ray is asked for as well; that fails too,
    // nothing is hit and the count stays at 2.
    EXPECT_EQ(second->got.size(), 2u);
}

TEST_F(Pointer, ClicksBubbleToTheNearestHandlerAndSkipDisabledOnes) {
    Clicks* parent = Box("parent", {0, 0, 20}); // far away: never hit itself
    GameObject* child = GameObject::Create("child", parent->transform());
    // Places the child in world space after it was parented, so it sits at the origin although its
    // parent is at z = 20.
    child->transform()->SetPosition({0, 0, 0});
    child->AddComponent<BoxCollider>();
    Click({0, 0});
    EXPECT_EQ(parent->got.size(), 1u) << "a collider without a handler passes the click to its parents";
    EXPECT_EQ(parent->got[0].pointerPress, parent->gameObject());
    // The event keeps both ends apart: pointerPress is the object that handles the click, the
    // raycast names the collider that was hit.
    EXPECT_EQ(parent->got[0].pointerCurrentRaycast.collider, child->GetComponent<BoxCollider>());

    Clicks* own = child->AddComponent<Clicks>();
    // A disabled handler is passed over as if absent, so the click goes on to the parent. Once
    // enabled, it takes the click and the parent's count stays at 2.
    own->SetEnabled(false);
    Click({0, 0});
    EXPECT_TRUE(own->got.empty()) << "a disabled handler gets nothing";
    EXPECT_EQ(parent->got.size(), 2u);
    own->SetEnabled(true);
    Click({0, 0});
    EXPECT_EQ(own->got.size(), 1u);
    EXPECT_EQ(parent->got.size(), 2u);
}

TEST_F(Pointer, FingersClickAndCountRepeatedClicks) {
    Clicks* box = Box("box", {0, 0, 0});
    Touch t;
    t.fingerId = 4;
    t.position = {10, 10};
    Input::InjectTouch(t);
    Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary) << "a touch that did not move is stationary";
    t.phase = TouchPhase::Ended;
    Input::InjectTouch(t);
    Step();
    ASSERT_EQ(box->got.size(), 1u);
    EXPECT_EQ(box->got[0].pointerId, 4);
    EXPECT_EQ(Input::touchCount(), 0) << "an ended touch is gone after its frame";

    t.phase = TouchPhase::Began; // a canceled touch is no click
    Input::InjectTouch(t);
    t.phase = TouchPhase::Canceled;
    Input::InjectTouch(t);
    Step();
    EXPECT_EQ(box->got.size(), 1u);

    Click({0, 0}); // two clicks one frame apart: within the double-click time
    Click({0, 0});
    ASSERT_EQ(box->got.size(), 3u);
    // Compared with the click before and not with a fixed number, because the finger's click may
    // already belong to the same run.
    EXPECT_EQ(box->got[2].clickCount, box->got[1].clickCount + 1);
    // One step is taken as 0.02 seconds. The two extra frames make up for the division being cut
    // to an int and carry the clock past the limit: 0.5 seconds would give 25 + 2 steps, or 0.54
    // seconds.
    Step(int(EventSystem::kMultiClickTime / 0.02f) + 2); // on the virtual clock
    Click({0, 0});
    ASSERT_EQ(box->got.size(), 4u);
    EXPECT_EQ(box->got[3].clickCount, 1) << "a late click starts a new count";
}

TEST_F(Pointer, AHandlerThatDestroysItsObjectEndsTheDelivery) {
    class Destroyer final : public Behaviour, public IPointerClickHandler {
    public:
        void OnPointerClick(const PointerEventData& data) override { DestroyImmediate(data.pointerPress); }
    };
    GameObject* go = GameObject::Create("gone");
    go->AddComponent<BoxCollider>();
    // Added before Clicks, so the object is destroyed while a second handler is still waiting for
    // the same click.
    go->AddComponent<Destroyer>();
    // Ref tests false once its target is destroyed, where a plain pointer would dangle.
    Ref<Clicks> after(go->AddComponent<Clicks>());
    Click({0, 0});
    EXPECT_FALSE(after) << "the object is gone; nothing touched freed memory (the sanitizer build checks)";
}

TEST_F(Pointer, ClicksArriveInThePlatformEventsStepBeforeUpdate) {
    // Static because a local class cannot use its function's automatic variables; it is cleared
    // first because it outlives a run of the test.
    static std::vector<std::string> order;
    order.clear();
    class Both final : public Behaviour, public IPointerClickHandler {
    public:
        void OnPointerClick(const PointerEventData&) override { order.push_back("click"); }
        void Update() override { order.push_back("update"); }
    };
    GameObject* go = GameObject::Create("both");
    go->AddComponent<BoxCollider>();
    go->AddComponent<Both>();
    Step();
    // Forgets the update of the first frame, so the comparison sees only the frame with the click.
    order.clear();
    Click({0, 0});
    EXPECT_EQ(order, (std::vector<std::string>{"click", "update"}));
}
