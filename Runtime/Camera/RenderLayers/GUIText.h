#pragma once
// A string on screen. The transform's world x and y place it in viewport units; pixel-correct
// mode draws glyphs at their pixel size from a whole-pixel origin, scaled mode sizes them by
// the transform's scale. Laid out again at every draw and screen-rectangle query.
#include <string>
#include <utility>

#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/Vector2.h"

class Font;
class TextGeometryBuilder;

class GUIText : public GUIElement
{
    DECLARE_OBJECT_CLASS(GUIText, GUIElement, 132)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUIText() = default;

    void ResetToDefaults() override;
    void RenderGUIElement() override;
    Rectf GetScreenRect(const Camera* camera) override;

    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text);
    Font* GetFont() const;
    void SetFont(Font* font);
    Object* GetMaterial() const { return GetFontAndMaterial().second; }
    void SetMaterialInstanceID(SInt32 id);
    std::pair<Font*, Object*> GetFontAndMaterial() const;
    void ConfigureGeometryBuilder(TextGeometryBuilder& builder, Font* font) const;
    // The process's one layout builder configured for this text (cut to what 16-bit indices
    // reach). Reused by every draw and query, so steady frames allocate nothing; valid until
    // the next call of any text.
    TextGeometryBuilder& PrepareLayout(Font* font);

    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor) { m_Anchor = (SInt16)anchor; SetDirty(); }
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment) { m_Alignment = (SInt16)alignment; SetDirty(); }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; SetDirty(); }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; SetDirty(); }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; SetDirty(); }
    bool GetPixelCorrect() const { return m_PixelCorrect; }
    void SetPixelCorrect(bool on) { m_PixelCorrect = on; SetDirty(); }

private:
    // The builder of a text too long for 16-bit indices keeps its first part; said once.
    void ReportCutText();

    std::string m_Text;
    SInt16 m_Anchor = 0;
    SInt16 m_Alignment = 0;
    Vector2f m_PixelOffset = Vector2f(0.0f, 0.0f);
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    PPtr<Font> m_Font;
    PPtr<MaterialReferenceType> m_Material;
    bool m_PixelCorrect = true;
    bool m_CutReported = false;
};
