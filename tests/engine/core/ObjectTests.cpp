// Objects, handles, destroy semantics, instantiation and lookups.
#include "engine/core/GameObject.h"
#include "engine/core/Physics.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Covers the life of an object from creation through copying and lookup to destruction. Handles
// are taken before a destroy and read afterwards, since a raw pointer may no longer be used by
// then. This behaviour derives from Cloneable, so Instantiate copies it with its field values; its
// counters therefore show both what was copied and which callbacks the copy ran itself.
struct Counter : Cloneable<Counter, Behaviour> {
    int value = 0;
    int awakes = 0;
    std::string seenChild;
    void Awake() override {
        ++awakes;
        // A copy's children exist by the time its Awake runs.
        if (transform()->childCount() > 0) seenChild = transform()->GetChild(0)->gameObject()->name();
    }
};

// Lacks the Cloneable base, so Instantiate leaves it out of the copy and logs that it cannot be
// copied.
struct NotCopyable : Behaviour {};

using Objects = EngineFixture;

} // namespace

TEST_F(Objects, HandlesReadNullAfterDestroyAndSlotsAreReusedSafely) {
    auto* go = GameObject::Create("a");
    auto* c = go->AddComponent<Counter>();
    Ref<GameObject> ref(go);
    Ref<Counter> cref(c);
    // Read now because the object is gone after DestroyImmediate; the new object must get a
    // different id even if it takes the same slot.
    int id = go->GetInstanceID();
    DestroyImmediate(go);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(cref);
    EXPECT_TRUE(IsNull(ref));
    auto* reused = GameObject::Create("b"); // may take the freed slot
    EXPECT_FALSE(ref) << "a stale handle never reaches the slot's new tenant";
    EXPECT_NE(reused->GetInstanceID(), id);
}

TEST_F(Objects, DeferredDestroyKeepsTheObjectUntilTheEndOfTheFrame) {
    auto* go = GameObject::Create("a");
    Ref<GameObject> ref(go);
    // Until the frame ends the object is in between: handles still reach it and it reports the
    // pending destroy, but lookups by name already skip it.
    Destroy(go);
    EXPECT_TRUE(ref);
    EXPECT_TRUE(go->IsDestroyPending());
    EXPECT_EQ(GameObject::Find("a"), nullptr) << "a destroyed object is no longer found";
    Step();
    EXPECT_FALSE(ref);

    auto* later = GameObject::Create("later");
    Ref<GameObject> lref(later);
    // With steps of 0.02 s, four steps reach 0.08 s and six reach 0.12 s. Checking on either side
    // of 0.1 s avoids depending on rounding at the fifth step.
    Destroy(later, 0.1f);
    Step(4);
    EXPECT_TRUE(lref);
    Step(2);
    EXPECT_FALSE(lref);
}

TEST_F(Objects, DestroyingAParentDestroysItsChildrenAndComponents) {
    auto* parent = GameObject::Create("p");
    auto* child = GameObject::Create("c", parent->transform());
    auto* grandchild = GameObject::Create("g", child->transform());
    Ref<Counter> comp(grandchild->AddComponent<Counter>());
    Ref<GameObject> c(child), g(grandchild);
    // Counted once everything is built, so the difference is exactly what the one destroy call
    // takes down.
    size_t before = ObjectTable::LiveCount();
    DestroyImmediate(parent);
    EXPECT_FALSE(c);
    EXPECT_FALSE(g);
    EXPECT_FALSE(comp);
    EXPECT_EQ(ObjectTable::LiveCount(), before - 7) << "3 objects, 3 transforms, 1 component";
}

TEST_F(Objects, DestroyingOneComponentLeavesTheObject) {
    auto* go = GameObject::Create("a");
    auto* c = go->AddComponent<Counter>();
    Destroy(c);
    Step();
    EXPECT_EQ(go->GetComponent<Counter>(), nullptr);
    EXPECT_TRUE(Ref<GameObject>(go));
    // An object cannot exist without its transform, so the request is refused and logged.
    DestroyImmediate(go->transform());
    EXPECT_TRUE(log.Contains("Destroying the transform component is not permitted"));
}

TEST_F(Objects, InstantiateCopiesTheHierarchyWithComponents) {
    auto* original = GameObject::Create("Role");
    original->transform()->SetLocalPosition({1, 2, 3});
    // Adding the component has already run Awake, so the original's awakes is 1. The copy takes
    // over that 1 and adds its own, giving 2.
    original->AddComponent<Counter>()->value = 7;
    original->AddComponent<NotCopyable>();
    auto* child = GameObject::Create("Head", original->transform());
    child->AddComponent<BoxCollider>()->size = {2, 2, 2};
    child->SetActive(false);

    auto* copy = Instantiate(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Role(Clone)");
    EXPECT_EQ(copy->transform()->localPosition(), Vector3(1, 2, 3));
    auto* counter = copy->GetComponent<Counter>();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->value, 7);
    EXPECT_EQ(counter->awakes, 2) << "the copied count plus the copy's own Awake";
    EXPECT_EQ(counter->seenChild, "Head");
    EXPECT_EQ(copy->GetComponent<NotCopyable>(), nullptr);
    EXPECT_TRUE(log.Contains("cannot be copied"));
    // The transform lookup reaches the inactive child, which GameObject::Find would skip.
    Transform* head = copy->transform()->Find("Head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->gameObject()->name(), "Head") << "only the root gets the (Clone) mark";
    EXPECT_FALSE(head->gameObject()->activeSelf());
    EXPECT_EQ(head->GetComponent<BoxCollider>()->size, Vector3(2, 2, 2));
    // Equal sizes but different addresses: the copy owns its own collider.
    EXPECT_NE(head->GetComponent<BoxCollider>(), child->GetComponent<BoxCollider>());
}

TEST_F(Objects, TemplatesStayOutOfScenesUntilInstantiated) {
    auto* tmpl = GameObject::CreateTemplate("Chair");
    // No Awake runs on a template, so the count copied later is 0 and the instance ends at 1, not
    // at 2 as with a copy of a live object.
    auto* counter = tmpl->AddComponent<Counter>();
    EXPECT_EQ(counter->awakes, 0) << "a template gets no callbacks";
    EXPECT_EQ(GameObject::Find("Chair"), nullptr);
    auto* copy = Instantiate(tmpl);
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_EQ(copy->GetComponent<Counter>()->awakes, 1);
    EXPECT_EQ(GameObject::Find("Chair(Clone)"), copy);
}

TEST_F(Objects, FindByNamePathAndType) {
    auto* root = GameObject::Create("UI");
    auto* panel = GameObject::Create("Panel", root->transform());
    panel->AddComponent<Counter>();
    auto* hidden = GameObject::Create("Hidden");
    hidden->AddComponent<Counter>();
    hidden->SetActive(false);
    // A bare name also matches an object below a root; the path form names its parents as well.
    EXPECT_EQ(GameObject::Find("Panel"), panel);
    EXPECT_EQ(GameObject::Find("UI/Panel"), panel);
    EXPECT_EQ(GameObject::Find("Hidden"), nullptr) << "find sees active objects only";
    // Only the counter on the panel is on an active object. Passing true includes the hidden one,
    // making two.
    EXPECT_EQ(FindObjectsOfType<Counter>().size(), 1u);
    EXPECT_EQ(FindObjectsOfType<Counter>(true).size(), 2u);
    EXPECT_EQ(FindObjectOfType<Counter>(), panel->GetComponent<Counter>());
}
