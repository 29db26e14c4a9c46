// The whole demo story end to end, as a player sees and hears it: the
// generated content packed by our pack library, the real game server, the
// player headless on a fixed clock, its pictures and its mix read back.
#include "support/Listen.h"
#include "tests/demo/DemoFixture.h"

#include <spng.h>

#include <memory>
#include <set>

using namespace Parlor::Testing;

namespace {

#ifdef PARLOR_DEMO_CONTENT

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // rows top first

    static Picture Read(const fs::path& path) {
        std::string bytes = ReadText(path);
        Picture out;
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
        spng_ihdr ihdr{};
        size_t size = 0;
        if (spng_get_ihdr(ctx.get(), &ihdr) || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return out;
        out.rgba.resize(size);
        if (spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0)) return {};
        out.width = int(ihdr.width), out.height = int(ihdr.height);
        return out;
    }
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

class DemoStory : public DemoFixture {};

TEST_F(DemoStory, PlaysTheWholeEveningAsAPlayerSeesAndHearsIt) {
    Process generator({PARLOR_DEMO_CONTENT, "--out", (temp / "story").string()}, temp / "content.log");
    ASSERT_EQ(generator.Wait(std::chrono::seconds(300)), 0) << generator.Output();
    PackStory(temp / "story");
    DemoServer server(temp, {"--rounds", "2", "--discussion", "4", "--vote", "4", "--reveal", "2"});
    ASSERT_GT(server.port(), 0) << server.Output();
    const fs::path opening = temp / "opening.png", room = temp / "room.png", mix = temp / "mix.wav";
    std::string log;
    // Frames 150 and 300: the guests entering, then the whole room (3 and 6 s of game time).
    ASSERT_EQ(Play(server,
                   {"--screen", "1280x720", "--screenshot", "150:" + opening.string(), "--screenshot",
                    "300:" + room.string(), "--audio-out", mix.string()},
                   log),
              0)
        << "see " << temp.string();
    // Nine roles entered; a focus path ended with its callback; the vote went
    // through the HUD's button; the finale shared its picture; the game closed.
    for (const char* line :
         {"stage: 9 roles enter", "stage: the opening is done", "stage: the camera is on ", "HUD: vote for role ",
          "stage: the picture of the evening is shared", "closing the game", "OnCloseGame Invoke"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " (see " << temp.string() << ")";
    EXPECT_EQ(log.find("[Exception]"), std::string::npos) << "see " << temp.string();
    EXPECT_NE(server.Output().find("VOTE round=1 player=1 role="), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("TALLY round=2 role="), std::string::npos) << server.Output();

    // The room and its guests, not the clear colour: many pixels differ from
    // the corner's and the picture has many colours.
    Picture shot = Picture::Read(room);
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    const uint32_t clear = Picture::Read(opening).At(0, 0);
    size_t differ = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < shot.height; y += 4)
        for (int x = 0; x < shot.width; x += 4) {
            differ += shot.At(x, y) != clear;
            colours.insert(shot.At(x, y) & 0xF0F0F0);
        }
    EXPECT_GT(differ, size_t(shot.width / 4 * shot.height / 4) / 2);
    EXPECT_GT(colours.size(), 50u);

    // The mix is not silent: music, ambient, voices and sounds.
    Mix heard = Mix::Read(mix);
    ASSERT_GT(heard.seconds(), 10) << "the mix covers the evening";
    EXPECT_GT(heard.Peak(0, heard.seconds()), 0.05);
    auto stat = SoxStat(mix);
    EXPECT_GT(stat["RMS amplitude"], 0.005) << "sox: the mix is not silent";
}

#endif

} // namespace
