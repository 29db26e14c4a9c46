#pragma once
// Internal: what an object's Draw gets. Coordinates given to it are stage
// coordinates (design pixels); it scales them to screen pixels.
#include "engine/ui/DrawList.h"
#include "engine/ui/RichText.h"
#include "engine/ui/UIObjects.h"

namespace Engine::UI {

class DrawContext {
public:
    DrawContext(DrawList& list, float scale) : list_(list), scale_(scale) {}

    // A solid rectangle.
    void Fill(float x, float y, float w, float h, uint32_t rgba);
    // A texture over a rectangle; slice = 9-slice borders in texture pixels.
    void Image(const UITexture& tex, float x, float y, float w, float h, const float (&slice)[4], uint32_t rgba);
    // Laid-out text inside the rectangle.
    void Text(const std::vector<TextRun>& runs, const std::string& font, float x, float y, float w, float h,
              AlignH align, AlignV valign, bool singleLine, float alpha);

    // Intersects the clip with a stage rectangle until PopClip.
    void PushClip(float x, float y, float w, float h);
    void PopClip();
    // False when a stage rectangle lies wholly outside the clip (skip it).
    bool Visible(float x, float y, float w, float h) const;

private:
    DrawList& list_;
    float scale_;
    ClipRect clip_;
    std::vector<ClipRect> stack_;
};

} // namespace Engine::UI
