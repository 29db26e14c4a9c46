// Sorting layers and orders in the transparent pass: which of two overlapping
// glass quads lands on top, and the layer list itself.
#include "RenderFixture.h"

#include "engine/render/SortingLayer.h"

using namespace Engine;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

// Pictures tell the draw order here: both quads are half transparent, so whichever is blended last
// keeps the stronger channel where they overlap.
class Sorting : public RenderFixture {
protected:
    // The colour comes in with alpha 1, so the half coverage comes from _AlphaScale. The renderer
    // is returned because sorting layer and order are set on it.
    Renderer* Glass(Vector4 colour, Vector3 at) {
        Material* m = MakeMaterial("Standard", colour);
        m->SetFloat("_AlphaScale", 0.5f);
        return MakeQuad(m, at)->GetComponent<MeshRenderer>();
    }
};

TEST_F(Sorting, LayerThenOrderThenDistanceDecideWhichGlassIsOnTop) {
    MakeCamera();
    const int front = SortingLayer::Add("Front");
    Renderer* nearBlue = Glass({0, 0, 1, 1}, {-0.3f, 0, -2});
    Renderer* farRed = Glass({1, 0, 0, 1}, {0.3f, 0, 2});
    // Half over black, then the top one at half over that: the top one's channel is 128, the other's 64.
    const Rgba blueOnTop{64, 0, 128, 255}, redOnTop{128, 0, 64, 255};
    // Layers are compared first, then orders, then distance. In the fourth case blue has order 9
    // against red's 0, yet red wins by its later layer.
    const struct {
        const char* what;
        int nearLayer, nearOrder, farLayer, farOrder;
        Rgba expected;
    } cases[] = {
        {"same layer and order: the nearer on top", 0, 0, 0, 0, blueOnTop},
        {"a higher order draws later, however far", 0, 0, 0, 1, redOnTop},
        {"orders may be negative", 0, -3, 0, -2, redOnTop},
        {"a later layer beats any order", 0, 9, front, 0, redOnTop},
        {"the near one on the later layer", front, 0, 0, 9, blueOnTop},
    };
    for (const auto& c : cases) {
        // All four values are set for each case, so nothing carries over from the one before.
        nearBlue->sortingLayerID = c.nearLayer, nearBlue->sortingOrder = c.nearOrder;
        farRed->sortingLayerID = c.farLayer, farRed->sortingOrder = c.farOrder;
        Frame();
        EXPECT_TRUE(At(32, 24).Near(c.expected)) << c.what << ": " << At(32, 24);
        // Only the blue quad covers this pixel, so it stays at half blue, 128, whichever quad is
        // on top elsewhere.
        EXPECT_TRUE(At(16, 24).Near({0, 0, 128, 255})) << c.what << ": blue alone " << At(16, 24);
    }
    // The last case left blue on top; order 1 against 0 on one layer puts red back over it for the
    // kept picture.
    nearBlue->sortingOrder = 0, farRed->sortingOrder = 1;
    nearBlue->sortingLayerID = farRed->sortingLayerID = 0;
    Frame();
    KeepPicture("sorting-order-red-over-blue.png");
}

TEST(SortingLayerTest, DefaultFirstAddedLayersAfterAndUnknownNames) {
    // The list is static and may still hold layers added by other tests, while the counts and
    // positions below need Default alone.
    SortingLayer::Reset();
    ASSERT_EQ(SortingLayer::layers().size(), 1u);
    EXPECT_EQ(SortingLayer::layers()[0].name, "Default");
    const int ui = SortingLayer::Add("UI"), fx = SortingLayer::Add("Effects");
    EXPECT_NE(ui, 0);
    EXPECT_EQ(SortingLayer::Add("Other") != fx, true);
    EXPECT_EQ(SortingLayer::NameToID("UI"), ui);
    EXPECT_EQ(SortingLayer::IDToName(fx), "Effects");
    // A layer's value is its position in the list, counted from Default at 0, and is looked up
    // separately from its ID.
    EXPECT_EQ(SortingLayer::GetLayerValueFromName("Effects"), 2);
    EXPECT_EQ(SortingLayer::GetLayerValueFromID(ui), 1);
    EXPECT_EQ(SortingLayer::NameToID("Nowhere"), 0);
    EXPECT_EQ(SortingLayer::IDToName(12345), "");
    EXPECT_FALSE(SortingLayer::IsValid(12345));
    // An unknown name gives 0, the same value as Default, so the result alone can't tell the two
    // apart.
    EXPECT_EQ(SortingLayer::GetLayerValueFromName("Nowhere"), 0);
    EXPECT_EQ(SortingLayer::Add("UI"), ui) << "added again (a restarted story): the same layer";
    EXPECT_EQ(SortingLayer::layers().size(), 4u);
    EXPECT_THROW(SortingLayer::Add(""), std::invalid_argument);
    SortingLayer::Reset();
    EXPECT_FALSE(SortingLayer::IsValid(ui));
}

} // namespace
