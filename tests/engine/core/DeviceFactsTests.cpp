// The screen, the machine's facts and the graphics facts the GL device
// reports; rectangles and bounds.
#include "engine/core/Application.h"
#include "engine/core/Bounds.h"
#include "engine/core/Physics.h"
#include "engine/core/Screen.h"
#include "engine/core/SystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

using namespace Engine;

namespace {

// Compares what SystemInfo reports with the operating system's own answers, then sets graphics and
// screen values by hand and reads them back, and finally checks rectangle and bounds arithmetic.
// No engine fixture is involved. SystemInfo and Screen are static state shared by the tests, so
// those that change it reset it before and after.
std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

TEST(SystemInfoFacts, ComeFromThisMachine) {
    EXPECT_EQ(SystemInfo::processorCount(), int(sysconf(_SC_NPROCESSORS_ONLN)));
    // The product is formed in long long because it exceeds an int on ordinary machines: 4194304
    // pages of 4096 bytes are 17179869184 bytes, which the division turns into 16384 megabytes.
    long long bytes = (long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
    EXPECT_EQ(SystemInfo::systemMemorySize(), int(bytes / 1048576));
    EXPECT_NE(SystemInfo::operatingSystem().find("Linux"), std::string::npos) << SystemInfo::operatingSystem();
    EXPECT_EQ(Application::operatingSystem(), SystemInfo::operatingSystem());
    EXPECT_FALSE(SystemInfo::processorType().empty());
    EXPECT_FALSE(SystemInfo::deviceModel().empty());
    char host[256] = {};
    // One byte less than the zeroed array, so the name stays terminated even if it is cut short.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(SystemInfo::deviceName(), host);
    EXPECT_EQ(SystemInfo::deviceType(), DeviceType::Desktop);
    EXPECT_STREQ(DeviceTypeName(SystemInfo::deviceType()), "Desktop");
    float battery = SystemInfo::batteryLevel();
    // -1 lies outside the range of charge levels, so it cannot be mistaken for one.
    EXPECT_TRUE(battery == -1 || (battery >= 0 && battery <= 1));
}

TEST(SystemInfoFacts, TheDeviceIdentifierIsStableAndHidesTheMachineId) {
    std::string id = SystemInfo::deviceUniqueIdentifier();
    ASSERT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, SystemInfo::deviceUniqueIdentifier());
    std::string machineId = FirstLine("/etc/machine-id");
    // Without a readable machine-id file the line is empty and there is nothing to compare with,
    // so these two checks are skipped.
    if (!machineId.empty()) {
        EXPECT_EQ(id, SystemInfo::DeriveDeviceIdentifier(machineId)) << "derived from the machine id";
        EXPECT_EQ(id.find(machineId.substr(0, 8)), std::string::npos) << "which does not show through";
    }
    EXPECT_NE(SystemInfo::DeriveDeviceIdentifier("a"), SystemInfo::DeriveDeviceIdentifier("b"));
    // An empty id gives an empty identifier; deriving one anyway would give machines without an id
    // the same value.
    EXPECT_EQ(SystemInfo::DeriveDeviceIdentifier(""), "");
}

TEST(SystemInfoFacts, GraphicsAreTheNullDevicesUntilTheDeviceReports) {
    SystemInfo::ResetGraphics();
    EXPECT_EQ(SystemInfo::graphicsDeviceType(), GraphicsDeviceType::Null);
    EXPECT_EQ(SystemInfo::maxTextureSize(), 0);
    EXPECT_FALSE(SystemInfo::supportsRenderTextures());
    // These facts are filled in by hand, with no GL device behind them; only their way through
    // SetGraphics() and the getters is tested.
    GraphicsFacts gl;
    gl.deviceName = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gl.deviceVendor = "Mesa";
    gl.deviceVersion = "OpenGL 4.5 (Core Profile) Mesa 22.3.6";
    gl.deviceType = GraphicsDeviceType::OpenGLCore;
    gl.memorySize = 2048;
    gl.maxTextureSize = 16384;
    gl.maxCubemapSize = 16384;
    gl.shaderLevel = 45;
    gl.supportsImageEffects = gl.supportsRenderTextures = true;
    SystemInfo::SetGraphics(gl);
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), gl.deviceName);
    EXPECT_EQ(SystemInfo::graphicsDeviceVendor(), "Mesa");
    EXPECT_EQ(SystemInfo::graphicsDeviceVersion(), gl.deviceVersion);
    EXPECT_STREQ(GraphicsDeviceTypeName(SystemInfo::graphicsDeviceType()), "OpenGLCore");
    EXPECT_EQ(SystemInfo::graphicsMemorySize(), 2048);
    EXPECT_EQ(SystemInfo::maxTextureSize(), 16384);
    EXPECT_EQ(SystemInfo::maxCubemapSize(), 16384);
    EXPECT_EQ(SystemInfo::graphicsShaderLevel(), 45);
    EXPECT_TRUE(SystemInfo::supportsImageEffects());
    SystemInfo::ResetGraphics();
}

TEST(ScreenFacts, DeviceValuesAndTheirDefaults) {
    Screen::Reset();
    EXPECT_EQ(Screen::width(), 1280);
    EXPECT_EQ(Screen::height(), 720);
    // The third number, the refresh rate, is 0 until a device sets it.
    EXPECT_EQ(Screen::currentResolution(), (Resolution{1280, 720, 0})) << "windowless: the screen itself";
    Screen::SetSize(640, 480);
    Screen::SetDpi(-3); // ignored
    EXPECT_EQ(Screen::dpi(), 96);
    Screen::SetSafeArea(Rect(0, 40, 640, 400));
    Screen::SetCurrentResolution({1920, 1080, 60});
    EXPECT_EQ(Screen::safeArea(), Rect(0, 40, 640, 400));
    EXPECT_EQ(Screen::currentResolution(), (Resolution{1920, 1080, 60}));
    // An empty rectangle clears the setting, and the safe area is the whole screen again at its
    // current 640 by 480.
    Screen::SetSafeArea(Rect());
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 640, 480));
    Screen::Reset();
}

TEST(Geometry, RectEdgesAndOverlaps) {
    Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.center(), Vector2(25, 40));
    EXPECT_TRUE(r.Contains({10, 20})) << "lower edges inside";
    EXPECT_FALSE(r.Contains({40, 30})) << "upper edges outside";
    // With negative sizes the stored corner is the upper one: 40 - 30 gives xMin 10 and 60 - 40
    // gives yMin 20, the area of `r`.
    Rect backwards(40, 60, -30, -40); // the same area drawn the other way
    EXPECT_EQ(backwards.xMin(), 10);
    EXPECT_TRUE(backwards.Contains({20, 30}));
    // This one spans 39 to 44 and 59 to 64, while `r` ends at 40 and 60: they share one unit
    // square.
    EXPECT_TRUE(r.Overlaps(Rect(39, 59, 5, 5)));
    EXPECT_FALSE(r.Overlaps(Rect(40, 20, 5, 5))) << "touching is not overlapping";
    EXPECT_EQ(Rect::MinMaxRect(1, 2, 4, 6), Rect(1, 2, 3, 4));
}

TEST(Geometry, BoundsGrowContainAndMeetRays) {
    // Built from centre and full size, so it spans -1 to 1. Taking in (3, 0, 0) moves only the
    // upper x edge.
    Bounds b({0, 0, 0}, {2, 2, 2});
    b.Encapsulate(Vector3(3, 0, 0));
    EXPECT_EQ(b.min(), Vector3(-1, -1, -1));
    EXPECT_EQ(b.max(), Vector3(3, 1, 1));
    // Upper faces belong to a Bounds, unlike the upper edges of a Rect.
    EXPECT_TRUE(b.Contains({3, 1, 1}));
    EXPECT_FALSE(b.Contains({3.1f, 0, 0}));
    // The other box spans 3 to 5 in x, so the two share only the face at x = 3. Touching counts
    // here, unlike in Rect::Overlaps().
    EXPECT_TRUE(b.Intersects(Bounds({4, 0, 0}, {2, 2, 2})));
    // The nearest point is (3, 0, 0), two units away, and the result is the square.
    EXPECT_FLOAT_EQ(b.SqrDistance({5, 0, 0}), 4);
    // Distance runs from the ray's origin to the entry point: from x = -5 to the face at x = -1 is
    // 4. A ray starting inside gives 0. For a miss the field is not compared.
    struct Case {
        Ray ray;
        bool hits;
        float distance;
    } cases[] = {
        {Ray({-5, 0, 0}, {1, 0, 0}), true, 4},   {Ray({0, 0, 0}, {0, 1, 0}), true, 0},   // from inside
        {Ray({-5, 0, 0}, {-1, 0, 0}), false, 0}, {Ray({-5, 5, 0}, {1, 0, 0}), false, 0}, // away, beside
        {Ray({-5, 1, 0}, {1, 0, 0}), true, 4},                                           // along the top face
    };
    for (const Case& c : cases) {
        float d = -1;
        EXPECT_EQ(b.IntersectRay(c.ray, d), c.hits) << c.ray.origin.x << "," << c.ray.origin.y;
        if (c.hits) {
            EXPECT_FLOAT_EQ(d, c.distance);
        }
    }
}
