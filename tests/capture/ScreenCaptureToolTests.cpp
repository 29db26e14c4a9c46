// Whole-screen captures at the end of the frame, their file names and folder,
// the share that follows, and what failures leave undone.
#include "CaptureSupport.h"
#include "capture/ScreenCaptureTool.h"
#include "engine/core/Screen.h"
#include "parlor/host.h"

#include <chrono>
#include <stdexcept>

using namespace Parlor::Testing;
using VFramework::Capture::ScreenCaptureTool;

namespace {

// Requests captures from the ScreenCaptureTool singleton, steps the engine and reads the PNG back
// to check its pixels, name, log lines, callback and share. A request returns its path at once,
// but the picture is written at the end of the frame, so the tests look at the state both before
// and after Step. The order that follows is file, callback, share, and lastTask tells how the
// latest capture ended. NowSeconds gives whole seconds since the epoch, to bracket the number in a
// file name.
long long NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ScreenCapture : public CaptureFixture {};

TEST_F(ScreenCapture, WritesTheFinishedFrameAtTheEndOfTheFrameThenCallsBack) {
    ScreenCaptureTool& tool = ScreenCaptureTool::Instance();
    const std::string folder = (persistent() / "ScreenShots").string();
    EXPECT_EQ(tool.screenCaptureDirectory(), folder);
    ASSERT_TRUE(Engine::GameObject::Find("ScreenTool"));
    // The tool's object must survive scene changes, so it has to be marked persistent.
    EXPECT_TRUE(Engine::GameObject::Find("ScreenTool")->persistent());

    std::vector<std::string> seen;
    std::string path;
    long long before = NowSeconds();
    // The callback reads path, which is assigned only when this call returns. That works because
    // the callback runs later, during Step.
    path = tool.ScreenCapture(
        [&](const std::any& param) {
            // The any_cast needs the exact type, so the parameter is passed as a std::string; a
            // bare literal would be stored as a const char pointer and make the cast throw.
            seen.push_back(std::any_cast<std::string>(param) + (std::filesystem::exists(path) ? " written" : ""));
        },
        std::string("p1"));
    long long after = NowSeconds();

    // The path comes back before the file exists.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(seen.empty());
    const std::string prefix = folder + "/ScreenShot_";
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    ASSERT_TRUE(path.ends_with(".png")) << path;
    // Cuts out the digits between the prefix and the four characters of ".png": a name ending in
    // ScreenShot_1700000000.png gives 1700000000. The value must lie between the times taken
    // before and after the call.
    long long seconds = std::stoll(path.substr(prefix.size(), path.size() - prefix.size() - 4));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_TRUE(log.Contains("不存在文件夹[" + folder + "], 创建文件夹"));
    EXPECT_FALSE(log.Contains("已经存在文件夹"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    Step();
    EXPECT_EQ(seen, std::vector<std::string>{"p1 written"});
    EXPECT_EQ(tool.lastTask().status(), Engine::TaskStatus::Done);
    Picture png = ReadPng(path);
    ASSERT_EQ(png.width, W);
    ASSERT_EQ(png.height, H);
    // The quad is one unit high in a view of two, so it fills the rows from a quarter to three
    // quarters of the height: the centre is green, and the corner and the top rows are black.
    EXPECT_TRUE(png.At(W / 2, H / 2).Near(kGreen)) << png.At(W / 2, H / 2);
    EXPECT_TRUE(png.At(1, 1).Near(kBlack)) << png.At(1, 1);
    EXPECT_TRUE(png.At(W / 2, 2).Near(kBlack)) << "the quad covers only the middle of the height";
    // The red mark sits up and to the left, so it must appear near the top of the left side and be
    // absent at the mirrored row near the bottom. A flipped picture would swap the two.
    EXPECT_TRUE(png.At(8, 7).Near(kRed)) << "top rows first: " << png.At(8, 7);
    EXPECT_TRUE(png.At(8, H - 8).Near(kBlack)) << png.At(8, H - 8);

    // The lines in their order: set-up, then the end of the frame.
    std::vector<int> order = {LineOf("============ tool 111"), LineOf("=========== 调用截屏_ScreenCapture"),
                              LineOf("============ tool 222"), LineOf("开始截图"), LineOf("截取了一张图片: " + path)};
    // LineOf gives -1 for a missing line, which could still sort correctly at the front, so
    // presence is checked apart from order.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_GE(order[i], 0) << "line " << i << " missing";
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // The folder exists now; an empty callback is allowed.
    tool.ScreenCapture({}, {});
    // The first capture logged no such line, so the count of one belongs to this second request.
    EXPECT_EQ(log.Count("已经存在文件夹"), 1);
    Step();
    EXPECT_EQ(tool.lastTask().status(), Engine::TaskStatus::Done);
}

TEST_F(ScreenCapture, CapturesTheScreenSizeItFinds) {
    // A capture asked for on another screen size takes that whole screen.
    Engine::Render::Start({Engine::Render::DeviceMode::Headless, 40, 30});
    // Without the new size in force, the picture checks below would prove nothing.
    ASSERT_EQ(Engine::Screen::width(), 40);
    std::string path = ScreenCaptureTool::Instance().ScreenCapture({}, {});
    Step();
    Picture png = ReadPng(path);
    EXPECT_EQ(png.width, 40);
    EXPECT_EQ(png.height, 30);
}

TEST_F(ScreenCapture, ShareFollowsTheWrittenFileAndTheCallback) {
    auto* bridge = SimulationBridge();
    ASSERT_TRUE(bridge);
    std::vector<std::string> events;
    std::string path;
    // The handler also reads path by reference, so it can tell whether the file was already
    // written when the share reply arrived. Any of the three reply codes passes, so the test does
    // not depend on which one the simulation gives.
    bridge->ScriptsOnApiSharePic = [&](const std::string& reply) {
        events.push_back(std::string("share") + (std::filesystem::exists(path) ? " after file" : ""));
        auto code = nlohmann::json::parse(reply).at("code").get<int>();
        EXPECT_TRUE(code == 0 || code == 1 || code == 2) << reply;
    };
    // A throwing callback is logged; the capture's share still runs.
    path = ScreenCaptureTool::Instance().ScreenCaptureAndNativeShare("标题", "desc",
                                                                     [&](const std::any&) {
                                                                         events.push_back("callback");
                                                                         throw std::runtime_error("callback broke");
                                                                     },
                                                                     {});
    EXPECT_TRUE(events.empty());
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"callback", "share after file"}));
    // The exception from the callback is logged and does not turn the task into a failed one.
    EXPECT_EQ(ScreenCaptureTool::Instance().lastTask().status(), Engine::TaskStatus::Done);
    EXPECT_TRUE(log.Contains("callback broke"));
    EXPECT_EQ(ReadPng(path).width, W);
}

// On a device the host receives the share with the picture's full path.
class ShareOnHost : public ScreenCapture {
protected:
    // Set in the constructor, which runs before SetUp, so the engine already starts on this
    // platform.
    ShareOnHost() { platform = "Android"; }
    // Static because the C interface takes a plain function pointer. The user pointer must be the
    // same vector type that the test registers, and both strings are copied into it.
    static void Record(const char* method, const char* parameter, void* user) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(method, parameter);
    }
    // The registered pointer refers to a vector local to the test body, which is gone by now, so
    // the host call is removed before the rest of the tear-down runs.
    void TearDown() override {
        parlor_set_host_call(nullptr, nullptr);
        ScreenCapture::TearDown();
    }
};

TEST_F(ShareOnHost, TheHostGetsTheSharePicModeOfTheFile) {
    std::vector<std::pair<std::string, std::string>> calls;
    parlor_set_host_call(&Record, &calls);
    // The helper switches the simulation flag on, yet on this platform the request is still
    // expected to reach the host.
    SimulationBridge();
    std::string path = ScreenCaptureTool::Instance().ScreenCaptureAndNativeShare("标题", "说明", {}, {});
    EXPECT_TRUE(calls.empty()) << "nothing is shared before the file is written";
    Step();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "apiSharePic");
    // Comparing parsed JSON makes the order of the keys irrelevant; the path must equal the one
    // returned to the caller.
    EXPECT_EQ(nlohmann::json::parse(calls[0].second),
              (nlohmann::json{{"title", "标题"}, {"desc", "说明"}, {"path", path}}));
}

TEST_F(ScreenCapture, AFileSystemErrorFailsTheTaskWithoutCallbackOrShare) {
    // A plain file where the folder should be: neither the folder nor the picture can be made.
    std::filesystem::create_directories(persistent());
    // The temporary stream closes at the end of this statement, so the blocking file exists before
    // the capture is requested.
    std::ofstream(persistent() / "ScreenShots") << "in the way";
    auto* bridge = SimulationBridge();
    int shares = 0, callbacks = 0;
    bridge->ScriptsOnApiSharePic = [&](const std::string&) { ++shares; };
    std::string path =
        ScreenCaptureTool::Instance().ScreenCaptureAndNativeShare("t", "d", [&](const std::any&) { ++callbacks; }, {});
    // Failing to make the folder is only logged and the request still returns a path; the task
    // itself fails later, when the picture cannot be written.
    EXPECT_TRUE(log.Contains("ScreenCapture: cannot create"));
    Step(2);
    const auto& task = ScreenCaptureTool::Instance().lastTask();
    EXPECT_EQ(task.status(), Engine::TaskStatus::Failed);
    EXPECT_NE(task.error().find("cannot write " + path), std::string::npos) << task.error();
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(shares, 0);
    EXPECT_FALSE(log.Contains("截取了一张图片"));
    EXPECT_FALSE(log.Contains("apiSharePic"));
}

TEST_F(ScreenCapture, TheToolObjectIsMadeAgainOnceDestroyed) {
    ScreenCaptureTool& tool = ScreenCaptureTool::Instance();
    // Destruction takes effect at once, so the object found after the next capture is a new one.
    // The tool reference stays usable throughout.
    Engine::DestroyImmediate(Engine::GameObject::Find("ScreenTool"));
    std::string path = tool.ScreenCapture({}, {});
    EXPECT_TRUE(Engine::GameObject::Find("ScreenTool"));
    Step();
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
