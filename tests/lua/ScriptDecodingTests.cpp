// Enciphered script records: the cipher, its Base64 forms, and the lookup.
#include "engine/base/Base64.h"
#include "lua/LuaAsset.h"
#include "lua/XXTEA.h"
#include "pack/Pack.h"
#include "support/EngineFixture.h"

#include <fstream>

using namespace VFramework::Lua;
using Parlor::Testing::EngineFixture;

// Lengths 1 to 9 cross the four-byte word boundary twice, so they cover full words as well as one,
// two and three bytes of padding.
TEST(XXTEATest, RoundTripsEveryShortLengthAndPadsTheLengthWord) {
    const std::string key = "0123456789ab";
    for (size_t n = 1; n <= 9; ++n) {
        std::string plain(n, '\0');
        for (size_t i = 0; i < n; ++i) plain[i] = char('a' + i);
        std::string cipher = XXTEA::Encrypt(plain, key);
        // The size is the text rounded up to whole words plus one word for its length: n = 4 gives
        // 8 bytes, and n = 5 needs two data words and gives 12.
        EXPECT_EQ(cipher.size(), ((n + 3) / 4 + 1) * 4) << n;
        EXPECT_NE(cipher.substr(0, n), plain);
        // Decrypt returns an optional, so this comparison also fails when decryption is refused.
        // The stored length is what lets the zero padding be cut off again.
        EXPECT_EQ(XXTEA::Decrypt(cipher, key), plain) << n;
    }
    EXPECT_EQ(XXTEA::Encrypt("hello", key).size(), 12u) << "two data words and the length word";
    // Empty text is a special case: the size formula would give four bytes for a lone length word,
    // but both directions return an empty string instead.
    EXPECT_EQ(XXTEA::Encrypt("", key), "");
    EXPECT_EQ(XXTEA::Decrypt("", key), "");
}

TEST(XXTEATest, KeysAreFixedToSixteenBytes) {
    std::string shortKey = "abc";
    // Three key characters plus thirteen zero bytes make sixteen, so a short key behaves as if
    // filled up with zeros. The count constructor is needed because a literal would end at its
    // first zero byte.
    EXPECT_EQ(XXTEA::Encrypt("some script", shortKey), XXTEA::Encrypt("some script", shortKey + std::string(13, '\0')));
    EXPECT_EQ(XXTEA::Encrypt("x", "0123456789abcdefEXTRA"), XXTEA::Encrypt("x", "0123456789abcdef"));
}

TEST(XXTEATest, AWrongKeyOrDamagedDataFailsTheLengthCheck) {
    std::string cipher = XXTEA::Encrypt("print('hi')", "right key");
    EXPECT_FALSE(XXTEA::Decrypt(cipher, "wrong key").has_value());
    // The 11-character text makes a 16-byte cipher. Cutting exactly one word leaves 12 bytes,
    // still a whole number of words, so the refusal can't come from an uneven size.
    EXPECT_FALSE(XXTEA::Decrypt(cipher.substr(0, cipher.size() - 4), "right key").has_value());
    std::string b64 = XXTEA::EncryptToBase64String("print('hi')", "right key");
    EXPECT_EQ(XXTEA::DecryptBase64StringToString(b64, "right key"), "print('hi')");
    // Malformed Base64 throws, while a wrong key gives an empty optional; callers have to handle
    // the two failures separately.
    EXPECT_THROW(XXTEA::DecryptBase64String("not*base64", "k"), std::invalid_argument);
}

TEST(Base64Test, StandardAlphabetWithPadding) {
    EXPECT_EQ(Engine::Base64Encode("f"), "Zg==");
    EXPECT_EQ(Engine::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Engine::Base64Encode("foo"), "Zm9v");
    // Four bytes are one full group of three plus one left over, hence the two padding characters
    // that decoding must drop.
    EXPECT_EQ(Engine::Base64Decode("Zm9vYg=="), "foob");
    // Three characters are not a whole group of four; the next case has the right length but puts
    // padding before further data.
    EXPECT_THROW(Engine::Base64Decode("Zm9"), std::invalid_argument);
    EXPECT_THROW(Engine::Base64Decode("Z=9v"), std::invalid_argument);
}

namespace {

class LuaAssetTest : public EngineFixture {
protected:
    // Writes a record the way the lookup expects it: the name becomes a path under resources, so
    // "game/main.lua" ends up in resources/game/main.lua.json. Enciphering uses the same key that
    // SetUp installs, so a test wanting a key mismatch must change the key afterwards.
    void Record(const std::string& name, const std::string& script, bool encode) {
        auto path = data() / "resources" / (name + ".json");
        std::filesystem::create_directories(path.parent_path());
        std::string bytes = encode ? XXTEA::Encrypt(script, "story-key-12") : script;
        // Base64 wraps plain and enciphered bytes alike, so the data needs no JSON escaping. The
        // temporary stream closes at the end of the statement, which puts the record on disk
        // before a Require can look for it.
        std::ofstream(path) << R"({"encode": )" << (encode ? "true" : "false") << R"(, "data": ")"
                            << Engine::Base64Encode(bytes) << "\"}";
    }
    void SetUp() override {
        EngineFixture::SetUp();
        LuaAsset::SetScriptKey("story-key-12");
    }
};

} // namespace

TEST_F(LuaAssetTest, RequireSearchesTheTopThenTheTwoPrefixes) {
    Record("game/main.lua", "return 'top'", true);
    Record("lua/util/strings.lua", "return 'lua'", false);
    Record("lua/utility/json.lua", "return 'utility'", true);
    // Dots in the module name become directory separators. The three hits cover one prefix each:
    // the top, then lua/ for util.strings, then lua/utility/ for json.
    EXPECT_EQ(LuaAsset::Require("game.main"), "return 'top'");
    EXPECT_EQ(LuaAsset::Require("game.main.lua"), "return 'top'") << "a trailing .lua is cut";
    EXPECT_EQ(LuaAsset::Require("util.strings"), "return 'lua'");
    EXPECT_EQ(LuaAsset::Require("json"), "return 'utility'");
    EXPECT_FALSE(LuaAsset::Require("missing").has_value());
}

TEST_F(LuaAssetTest, AWrongKeyMovesOnToTheNextPrefix) {
    Record("mod.lua", "return 'wrong key'", true);
    Record("lua/mod.lua", "return 'plain'", false);
    // The first record was enciphered with the fixture's key, so it can't be read any more. The
    // record under lua/ is marked as not encoded and needs no key, which makes it the first usable
    // match.
    LuaAsset::SetScriptKey("another key");
    EXPECT_EQ(LuaAsset::Require("mod"), "return 'plain'");
}

TEST_F(LuaAssetTest, PackedScriptRecordsAreFoundByModuleName) {
    Parlor::Pack::Source src;
    src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", "return 'entry'");
    src.Add("Assets/GameRes/lua/utility/json.lua.txt", "return 'json'");
    auto options = Parlor::Pack::Options::Packaged("Story", data());
    options.encipherScripts = true;
    // This must equal the key the fixture sets, since Require deciphers with that one. The packed
    // names lose the Assets/GameRes/ part and the .txt ending, which leaves paths that module
    // names can reach.
    options.scriptKey = "story-key-12";
    Parlor::Pack::Build(src, options);
    EXPECT_EQ(LuaAsset::Require("MainModules.LuaSrc.LuaMain"), "return 'entry'");
    EXPECT_EQ(LuaAsset::Require("json"), "return 'json'") << "found under the lua/utility/ prefix";
}
