#pragma once
// Static picture helpers for the game scripts. Each throws std::runtime_error
// (a Lua error for a script) when what it needs is missing; nothing is
// written or changed then.
#include <string>

namespace VFramework::Capture {

class ShareUtility {
public:
    // The engine writes the finished frame at its native size to the
    // persistent data folder + "/ScreenShot.png" at the end of this frame.
    static void CaptureScreen();
    // Renders one camera into a 1334 x 750 RGB picture and writes it to the
    // persistent data folder + "/ScreenShot" + mode + ".png". Mode 2: the
    // camera of "Main Camera"; mode 3: of "Stage Camera"; others fail.
    static void CaptureScreen2(int mode);
    // Sets "_DissThreshold" = changeNum / 100 on the material of the mesh
    // renderer of "Effect_Scene_PuTongBen_ZhuanChang(Clone)".
    static void ChangeCloud(int changeNum);

    static constexpr int kRenderWidth = 1334;
    static constexpr int kRenderHeight = 750;
};

} // namespace VFramework::Capture
