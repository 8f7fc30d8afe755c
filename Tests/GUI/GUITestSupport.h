#pragma once
// A small per-character font for GUI text tests: every letter has a quad one line high and
// an advance of its own, over an 8 x 8 white texture, so that widths are exact and glyphs draw
// as solid blocks. And the device of the GUI pixel tests.
#include <map>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/HeadlessGfx.h"

namespace guitest
{
const float kLineSpacing = 10.0f;
const float kSpaceAdvance = 4.0f;

class TestFont
{
public:
    // Letters not in the map advance 10 pixels.
    explicit TestFont(const std::map<int, float>& advances = {})
    {
        m_Texture = static_cast<Texture2D*>(Object::CreateInstanceOfClass(Texture2D::kClassID));
        m_Texture->InitTexture(8, 8, kTexFormatARGB32, false, 1);
        std::vector<ColorRGBA> white(64, ColorRGBA(1, 1, 1, 1));
        m_Texture->SetPixels(0, 0, 8, 8, white.data(), 64, 0);
        m_Font = static_cast<Font*>(Object::CreateInstanceOfClass(Font::kClassID));
        m_Font->ResetToDefaults();
        m_Font->SetGridFont(false);
        m_Font->SetLineSpacing(kLineSpacing);
        m_Font->AddCharacterInfo(Rectf(0, 0, 0, 0), Rectf(0, 0, 0, 0), kSpaceAdvance, ' ');
        for (int c = 33; c < 127; c++)
        {
            auto it = advances.find(c);
            const float advance = it != advances.end() ? it->second : 10.0f;
            m_Font->AddCharacterInfo(Rectf(0, 0, 1, 1), Rectf(0, 0, advance, -kLineSpacing), advance, c);
        }
        m_Font->SetTextureInstanceID(m_Texture->GetInstanceID());
        m_Font->OnAfterLoad(0);
    }
    ~TestFont()
    {
        UnpersistAndDeleteObject(m_Font);
        UnpersistAndDeleteObject(m_Texture);
    }
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;

    Font* Get() const { return m_Font; }
    Texture2D* GetTexture() const { return m_Texture; }

private:
    Texture2D* m_Texture;
    Font* m_Font;
};

// The batch player's device, with a window of kSize x kSize pixels for the GUI to draw in;
// false when there is no device.
template <int kSize> bool StartGUIPixelDevice()
{
    if (!StartHeadlessGfxDevice())
        return false;
    DrawTargetQueries queries = GetDefaultDrawTargetQueries();
    queries.getWindowRect = [] { return Rectf(0, 0, kSize, kSize); };
    InstallSeam<DrawTargetQueries>() = queries;
    return true;
}

// Drops what the GUI keeps for drawing (cached text meshes, the clip stack, its materials)
// before the device goes.
inline void StopGUIPixelDevice()
{
    ClearCachedTextMeshes();
    ResetGUIClip();
    CleanupGUIResources();
    InstallSeam<DrawTargetQueries>() = GetDefaultDrawTargetQueries();
    StopHeadlessGfxDevice();
    SetGLContextBatchMode(false);
}
} // namespace guitest
