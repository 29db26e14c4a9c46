// The mix's WAV file: its header byte by byte, kept right after every write,
// and read without complaint by sox and libsndfile.
#include "engine/audio/detail/WavWriter.h"
#include "support/EngineFixture.h"
#include "support/Listen.h"

#include <fstream>

using Engine::Audio::detail::WavWriter;
using namespace Parlor::Testing;

namespace {

// Opens the file anew on each call, so it sees what has reached the file at that moment, even
// while a writer still holds it open.
std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
// Reads four bytes, lowest first, as RIFF stores numbers. The top byte is widened to uint32_t
// before the shift, since shifting it as an int could run into the sign bit.
uint32_t U32(const std::string& b, size_t at) {
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

TEST(WavWriter, TheHeaderIsFloatWithAnEmptyExtensionAndStaysRightAfterEveryWrite) {
    TempDir dir;
    auto path = dir / "mix.wav";
    WavWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(path.string(), 48000, 2, error)) << error;
    std::vector<float> tone = Tone(440, 0.5);
    std::vector<float> stereo;
    // Each mono sample is written twice, for left and right, so stereo holds two floats per frame.
    for (float s : tone) stereo.insert(stereo.end(), {s, s});
    // Counted in frames, as Write expects, not in floats: with two channels one frame is two
    // floats.
    const int64_t half = int64_t(tone.size() / 2);
    ASSERT_TRUE(w.Write(stereo.data(), half, error)) << error;

    std::string b = Bytes(path); // still open: read as a running game's file would be
    // A frame takes 8 bytes, two channels of 4-byte floats. The size must match without a Close,
    // so nothing may linger in a buffer after Write returns.
    ASSERT_EQ(b.size(), size_t(WavWriter::kHeaderBytes + half * 8));
    struct Field {
        size_t at;
        int bytes;
        uint32_t value;
        const char* what;
    };
    // The offsets follow from the chunk sizes: the 18-byte fmt body runs from 20 to 37, the fact
    // tag sits at 38 with its frame count at 46, and the data tag at 50 with its size at 54. The
    // RIFF size leaves out the first 8 bytes of the file.
    for (Field f : {Field{4, 4, uint32_t(b.size() - 8), "RIFF size"}, Field{16, 4, 18, "fmt size"},
                    Field{20, 2, 3, "IEEE float"}, Field{22, 2, 2, "channels"}, Field{24, 4, 48000, "rate"},
                    Field{28, 4, 48000 * 8, "bytes per second"}, Field{32, 2, 8, "block"}, Field{34, 2, 32, "bits"},
                    Field{36, 2, 0, "extension size"}, Field{42, 4, 4, "fact size"},
                    Field{46, 4, uint32_t(half), "frames"}, Field{54, 4, uint32_t(half * 8), "data size"}})
        EXPECT_EQ(f.bytes == 2 ? U16(b, f.at) : U32(b, f.at), f.value) << f.what;
    for (auto [at, tag] : {std::pair{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {38, "fact"}, {50, "data"}})
        EXPECT_EQ(b.substr(size_t(at), 4), tag);

    // The pointer moves in floats, so half frames are skipped as half * 2; the count stays in
    // frames.
    ASSERT_TRUE(w.Write(stereo.data() + half * 2, int64_t(tone.size()) - half, error)) << error;
    w.Close();
    std::string out;
    // The stat report and any warnings go to stderr, so it is merged into the pipe for the checks
    // below.
    FILE* sox = popen(("sox '" + path.string() + "' -n stat 2>&1").c_str(), "r");
    ASSERT_NE(sox, nullptr);
    char line[256];
    while (fgets(line, sizeof line, sox)) out += line;
    pclose(sox);
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
    EXPECT_NE(out.find("Length (seconds):      0.500000"), std::string::npos) << out;
    EXPECT_NEAR(SoxStat(path)["Rough frequency"], 440, 10);
    Mix mix = Mix::Read(path);
    ASSERT_EQ(mix.samples.size(), stereo.size());
    EXPECT_EQ(mix.samples, stereo) << "float samples come back bit for bit";
}

TEST(WavWriter, AFileAtItsSizeLimitEndsValidWithWhatFitsAndSaysSo) {
    TempDir dir;
    auto path = dir / "full.wav";
    // The limit covers the whole file, header included, so exactly 1,000 frames of 8 bytes fit.
    const uint32_t limit = WavWriter::kHeaderBytes + 1000 * 8; // 1,000 stereo frames
    WavWriter w(limit);
    std::string error;
    ASSERT_TRUE(w.Open(path.string(), 48000, 2, error)) << error;
    std::vector<float> block(2 * 600, 0.25f);
    ASSERT_TRUE(w.Write(block.data(), 600, error)) << error;
    // 600 frames are in the file, so 400 of these 600 still fit. They are written even though the
    // call returns false, and the writer closes itself.
    EXPECT_FALSE(w.Write(block.data(), 600, error)) << "the second block does not fit";
    EXPECT_NE(error.find("full"), std::string::npos) << error;
    EXPECT_FALSE(w.IsOpen());
    std::string b = Bytes(path);
    EXPECT_EQ(b.size(), size_t(limit));
    EXPECT_EQ(U32(b, 4), uint32_t(b.size() - 8));
    // The frame count tells of the 1,000 frames kept, not the 1,200 offered.
    EXPECT_EQ(U32(b, 46), 1000u);
    EXPECT_EQ(Mix::Read(path).samples.size(), 2000u) << "what fitted reads back";
}

TEST(WavWriter, AFileThatCannotBeMadeIsAnError) {
    WavWriter w;
    std::string error;
    EXPECT_FALSE(w.Open("/nonexistent-folder/mix.wav", 48000, 2, error));
    EXPECT_FALSE(error.empty());
    float s[2] = {0, 0};
    // After a failed Open, a write must report failure as well.
    EXPECT_FALSE(w.Write(s, 1, error));
}

} // namespace
