// Stored settings: kinds, persistence, atomic writes, bad files.
#include "engine/core/Application.h"
#include "engine/core/StoredSettings.h"
#include "support/EngineFixture.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// StoredSettings is called through static functions, so values set in one test would still be in
// memory for the next. The fixture therefore resets it on both sides of each test.
class Settings : public EngineFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so both resets run inside its
        // lifetime. Reset leaves the file on disk, so it clears memory and nothing more.
        EngineFixture::SetUp();
        StoredSettings::Reset();
    }
    void TearDown() override {
        StoredSettings::Reset();
        EngineFixture::TearDown();
    }
    std::filesystem::path file() const { return StoredSettings::FilePath(); }
    // The temporary stream closes at the end of the statement, so the bytes have left its buffer
    // before a following Load opens the file. Binary mode and a std::string source keep zero bytes
    // and line ends exactly as given.
    void Write(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
    // Copies the whole file through the stream buffer, so whitespace and zero bytes survive. A
    // file that cannot be opened gives an empty string, not an error.
    std::string Read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Settings, ValuesKeepTheirKindAndDefaults) {
    EXPECT_EQ(StoredSettings::GetInt("missing"), 0);
    EXPECT_EQ(StoredSettings::GetInt("missing", 7), 7);
    EXPECT_EQ(StoredSettings::GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(StoredSettings::GetString("missing", "dflt"), "dflt");

    StoredSettings::SetInt("n", 5);
    StoredSettings::SetFloat("f", 0.25f);
    StoredSettings::SetString("s", "text");
    EXPECT_EQ(StoredSettings::GetInt("n"), 5);
    // Asking for the wrong kind acts like a missing key and returns the caller's default. The
    // default of -1 differs from the stored 5, so a silent conversion to 5.0 would show up here.
    EXPECT_EQ(StoredSettings::GetFloat("n", -1), -1) << "an int is not a float";
    EXPECT_EQ(StoredSettings::GetString("n", "x"), "x");
    EXPECT_EQ(StoredSettings::GetInt("f", -1), -1);
    EXPECT_EQ(StoredSettings::GetFloat("f"), 0.25f);
    EXPECT_EQ(StoredSettings::GetString("s"), "text");

    StoredSettings::SetString("n", "now text"); // a set replaces the kind
    EXPECT_EQ(StoredSettings::GetInt("n", -1), -1);
    EXPECT_EQ(StoredSettings::GetString("n"), "now text");

    EXPECT_TRUE(StoredSettings::HasKey("f"));
    StoredSettings::DeleteKey("f");
    // Deleting a key that was never set has to pass quietly.
    StoredSettings::DeleteKey("never there");
    EXPECT_FALSE(StoredSettings::HasKey("f"));
    StoredSettings::DeleteAll();
    EXPECT_FALSE(StoredSettings::HasKey("s"));
}

TEST_F(Settings, SaveAndLoadRoundTripEveryValue) {
    // The explicit length of 5 matters: without it the string would end at the zero byte and hold
    // just "a". The bytes 0xff and 0xfe cannot occur in valid UTF-8, so this value cannot go into
    // JSON as ordinary text.
    std::string binary("a\0b\xff\xfe", 5);
    int warnings = log.CountOf(LogType::Warning);
    StoredSettings::SetInt("int.max", std::numeric_limits<int>::max());
    StoredSettings::SetInt("int.min", std::numeric_limits<int>::min());
    // 0.1f has no exact binary form, and the later check uses exact equality, so the file must
    // carry enough digits to rebuild the same float.
    StoredSettings::SetFloat("tenth", 0.1f);
    // JSON has no number literal for infinity or NaN, so these two values exercise a form other
    // than a plain number.
    StoredSettings::SetFloat("inf", std::numeric_limits<float>::infinity());
    StoredSettings::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    StoredSettings::SetString("empty", "");
    StoredSettings::SetString("中文键", "值 \"quoted\"\n");
    StoredSettings::SetString("binary", binary);
    // The same raw bytes serve as a key too, since keys need the same treatment as string values.
    StoredSettings::SetInt(binary, 3);
    ASSERT_TRUE(StoredSettings::Save());
    EXPECT_EQ(file().filename(), "prefs.json");
    EXPECT_EQ(file().parent_path(), std::filesystem::path(Application::persistentDataPath()));

    // Memory is emptied before loading, so each value checked below can have come from the file
    // alone.
    StoredSettings::Reset();
    EXPECT_FALSE(StoredSettings::HasKey("tenth")) << "Reset clears memory";
    EXPECT_TRUE(std::filesystem::exists(file())) << "and leaves the file";
    StoredSettings::Load();
    EXPECT_EQ(StoredSettings::GetInt("int.max"), std::numeric_limits<int>::max());
    EXPECT_EQ(StoredSettings::GetInt("int.min"), std::numeric_limits<int>::min());
    EXPECT_EQ(StoredSettings::GetFloat("tenth"), 0.1f);
    EXPECT_EQ(StoredSettings::GetFloat("inf"), std::numeric_limits<float>::infinity());
    // NaN compares unequal to itself, so an equality check would fail even after a perfect round
    // trip.
    EXPECT_TRUE(std::isnan(StoredSettings::GetFloat("nan")));
    // A stored empty string must stay distinct from a missing key: HasKey is true and the default
    // "x" is not returned.
    EXPECT_TRUE(StoredSettings::HasKey("empty"));
    EXPECT_EQ(StoredSettings::GetString("empty", "x"), "");
    EXPECT_EQ(StoredSettings::GetString("中文键"), "值 \"quoted\"\n");
    EXPECT_EQ(StoredSettings::GetString("binary"), binary);
    EXPECT_EQ(StoredSettings::GetInt(binary), 3);
    EXPECT_EQ(log.CountOf(LogType::Warning), warnings);

    // The write goes through a temporary file that does not stay behind.
    for (auto& entry : std::filesystem::directory_iterator(file().parent_path()))
        EXPECT_EQ(entry.path().filename(), "prefs.json");
}

TEST_F(Settings, LoadReplacesMemoryAndAMissingFileLoadsEmpty) {
    StoredSettings::SetInt("kept", 1);
    ASSERT_TRUE(StoredSettings::Save());
    // Set after the save, so it exists in memory alone. Load has to drop it, which shows that
    // loading replaces the values and does not merge them.
    StoredSettings::SetInt("unsaved", 2);
    StoredSettings::Load();
    EXPECT_TRUE(StoredSettings::HasKey("kept"));
    EXPECT_FALSE(StoredSettings::HasKey("unsaved"));

    // "kept" is still in memory from the previous load, so its absence after the next one shows
    // that a missing file empties memory too.
    std::filesystem::remove(file());
    int warnings = log.CountOf(LogType::Warning);
    StoredSettings::Load();
    EXPECT_FALSE(StoredSettings::HasKey("kept"));
    EXPECT_EQ(log.CountOf(LogType::Warning), warnings) << "a missing file is a first run, not a fault";
}

TEST_F(Settings, ACorruptFileLoadsEmptyAndIsKeptAside) {
    // The cases fail at different depths: broken syntax, a root that is not an object, a string
    // where an int belongs, 99999999999 above the int maximum of 2147483647, 1e300 above the float
    // maximum of about 3.4e38, a key that is not hexadecimal, and raw zero bytes. The last needs
    // its explicit length or it would be an empty string.
    const std::string cases[] = {
        "{ not json",
        "[1, 2, 3]",
        R"({"version": 1, "entries": [{"key": "a", "int": "five"}]})",
        R"({"version": 1, "entries": [{"key": "a", "int": 99999999999}]})",
        R"({"version": 1, "entries": [{"key": "a", "float": 1e300}]})",
        R"({"version": 1, "entries": [{"keyHex": "zz", "int": 1}]})",
        std::string("\0\0\0", 3),
    };
    for (const std::string& bytes : cases) {
        // Both steps repeat in every round because the previous Load emptied memory and moved the
        // file away.
        StoredSettings::SetInt("old", 1);
        Write(bytes);
        int warnings = log.CountOf(LogType::Warning);
        StoredSettings::Load();
        EXPECT_FALSE(StoredSettings::HasKey("old")) << bytes;
        EXPECT_FALSE(StoredSettings::HasKey("a")) << bytes;
        // Exactly one warning per bad file, however many entries it holds.
        EXPECT_EQ(log.CountOf(LogType::Warning), warnings + 1) << bytes;
        EXPECT_FALSE(std::filesystem::exists(file())) << bytes;
        // The suffix is added to the full name, giving prefs.json.bad. Each round reuses that
        // name, so a newer bad file must replace the older one for the contents to match.
        std::ifstream kept(file().string() + ".bad", std::ios::binary);
        std::stringstream s;
        s << kept.rdbuf();
        EXPECT_EQ(s.str(), bytes);
    }
    EXPECT_TRUE(log.Contains("is corrupt"));
}

TEST_F(Settings, ASaveThatCannotWriteFailsAndKeepsMemory) {
    // The persistent folder is a plain file: nothing can be created inside it.
    std::filesystem::path blocker = temp / "blocker";
    std::ofstream(blocker) << "x";
    // The second argument is the persistent folder. Pointing it at a regular file makes the save
    // fail through the file system without relying on permissions.
    Application::SetFolders(data().string(), blocker.string(), (temp / "cache").string());
    StoredSettings::SetInt("n", 4);
    EXPECT_FALSE(StoredSettings::Save());
    EXPECT_TRUE(log.Contains("could not save"));
    EXPECT_GE(log.CountOf(LogType::Error), 1);
    EXPECT_EQ(StoredSettings::GetInt("n"), 4);

    // Without a persistent folder nothing is written to the working folder.
    Application::SetFolders(data().string(), "", (temp / "cache").string());
    EXPECT_FALSE(StoredSettings::Save());
    EXPECT_TRUE(log.Contains("no persistent data folder"));
    // The relative path resolves against the working folder, which is where a file name joined to
    // an empty folder would end up.
    EXPECT_FALSE(std::filesystem::exists("prefs.json"));
}

TEST_F(Settings, SaveOverwritesThePreviousFileWhole) {
    // The first file holds over 10000 bytes and the second must stay under 200. Writing over the
    // old file without truncating it would leave a long tail and break the size check.
    StoredSettings::SetString("long", std::string(10000, 'x'));
    ASSERT_TRUE(StoredSettings::Save());
    StoredSettings::DeleteAll();
    StoredSettings::SetInt("short", 1);
    ASSERT_TRUE(StoredSettings::Save());
    EXPECT_LT(Read().size(), 200u);
    StoredSettings::Load();
    EXPECT_FALSE(StoredSettings::HasKey("long"));
    EXPECT_EQ(StoredSettings::GetInt("short"), 1);
}

} // namespace
