// The role fades as the player sees them: a headless frame read back while
// "_AlphaScale" and "_ToDark" move.
#include "SceneTestSupport.h"

#include "engine/render/Camera.h"
#include "support/Pictures.h"

namespace SceneTest {
namespace {

class ScenePicture : public SceneFixture {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(W, H));
    }
    // The colour at the screen point where `world` shows.
    glm::ivec3 ColourAt(Vector3 world) {
        auto* cam = Engine::Render::Camera::main();
        EXPECT_NE(cam, nullptr);
        Vector3 p = cam->WorldToScreenPoint(world);
        Parlor::Testing::Picture screen = Parlor::Testing::ReadScreen();
        if (screen.rgba.empty()) return {};
        auto c = screen.At(int(p.x), H - 1 - int(p.y));
        return {c.r, c.g, c.b};
    }
};

TEST_F(ScenePicture, FadingInBlendsTheBodyWithTheBackgroundThenDarkeningDimsIt) {
    FollowRole* role = Role("101");
    // The body's front face: its box (centred at y 1) rides the "Hips" joint
    // (at y 1) with an identity bind, so it shows centred at y 2.
    const Vector3 body{0, 2, -0.3f};
    Step();
    glm::ivec3 background = ColourAt(body);
    role->EnterScene();
    Step(12); // about half way through the 0.5 s fade
    glm::ivec3 half = ColourAt(body);
    Step(30);
    glm::ivec3 full = ColourAt(body);
    EXPECT_GT(full.r, 200) << "the skin colour, unlit, at full alpha";
    for (int c = 0; c < 3; ++c) {
        int lo = std::min(background[c], full[c]), hi = std::max(background[c], full[c]);
        EXPECT_GT(half[c], lo + (hi - lo) / 5) << "channel " << c << ": blended, not the background";
        EXPECT_LT(half[c], hi - (hi - lo) / 5) << "channel " << c << ": blended, not the body";
    }
    role->RefreshFadeShader(true);
    Step(40);
    glm::ivec3 dark = ColourAt(body);
    EXPECT_LT(dark.r, full.r * 3 / 4) << "darkened";
    EXPECT_GT(dark.r, 0);
}

} // namespace
} // namespace SceneTest
