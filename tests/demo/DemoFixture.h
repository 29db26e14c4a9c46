#pragma once
// The demo story as a player meets it: the story packed by our own pack
// library into a copy of the packaged data folder, the demo's game server on
// a free 127.0.0.1 port, and the player run as a process on both.
#include "pack/Pack.h"
#include "tests/demo/DemoProcess.h"

#include <gtest/gtest.h>

namespace Parlor::Testing {

class DemoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parlor-demo-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        temp = tmpl;
        // The packaged data folder as built, without its bundles.
        fs::create_directories(temp / "data");
        for (const char* dir : {"scenes", "resources", "ui"})
            fs::copy(BinaryDir() / "data" / dir, temp / "data" / dir, fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(temp, ec); // a failed run keeps its logs and pictures
    }
    // The story of `folder`, with `extra` assets laid over it, as the
    // packaged story "demo".
    void PackStory(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        Pack::Source src = Pack::Source::FromFolder(folder);
        for (auto& [path, text] : extra) src.Add(path, text);
        auto options = Pack::Options::Packaged("demo", temp / "data");
        options.binary = true;
        Pack::Build(src, options);
    }
    // Plays the story against the server until it closes itself; the
    // player's exit code (-1: still running after `timeout`) and its log.
    int Play(const DemoServer& server, std::vector<std::string> options, std::string& log,
             std::chrono::seconds timeout = std::chrono::seconds(240)) {
        std::vector<std::string> argv{Program("parlor").string(),
                                      "play",
                                      "--headless",
                                      "--fixed-dt",
                                      "0.02",
                                      "--platform",
                                      "LinuxPlayer",
                                      "--data",
                                      (temp / "data").string(),
                                      "--persistent",
                                      (temp / "persistent").string(),
                                      "--bundle",
                                      "demo",
                                      "--players",
                                      "9",
                                      "--game-addr",
                                      server.address()};
        argv.insert(argv.end(), options.begin(), options.end());
        Process player(argv, temp / "player.log");
        int rc = player.Wait(timeout);
        log = player.Output();
        return rc;
    }
    fs::path temp;
};

// Where `needle` first appears at or after `from` (npos when it does not).
inline size_t Find(const std::string& text, const std::string& needle, size_t from = 0) {
    return from == std::string::npos ? std::string::npos : text.find(needle, from);
}

} // namespace Parlor::Testing
