#pragma once
// 3D text: a string laid out with a font into a hidden mesh of one textured quad per glyph,
// which the MeshRenderer of the same game object draws with its materials. Nothing runs per
// frame: the mesh is rebuilt after load, when a script gives a different text, and when a
// font is created or changed at run time.
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"

class TextMesh : public Component
{
    DECLARE_OBJECT_CLASS(TextMesh, Component, 102)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Four vertices a code unit must stay below the mesh's vertex limit.
    static const int kMaxCodeUnits = 16383;

    TextMesh();
    // Destroys the owned mesh with the text mesh.
    ~TextMesh() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    // The font, else the built-in default font; null when neither exists.
    Font* GetFont() const;
    // Stores the reference only: the mesh keeps its glyphs until the next rebuild.
    void SetFontInstanceID(SInt32 id);
    SInt32 GetFontInstanceID() const { return m_Font.GetInstanceID(); }
    const std::string& GetText() const { return m_Text; }
    // Rebuilds only when the text differs from the current one.
    void SetText(const std::string& text);

    void ApplyToMesh();
    // Hands the owned mesh to the game object's MeshRenderer when the game object is active.
    void AssignMeshToRenderer();
    Mesh* GetMesh() const;

    // Run-time changes of a font show at once in every text mesh.
    static void ApplyToAllTextMeshes();

    // Stored fields; they take effect at the next rebuild.
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float v) { m_OffsetZ = v; }
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float v) { m_CharacterSize = v; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float v) { m_LineSpacing = v; }
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int v) { m_Anchor = (SInt16)v; }
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int v) { m_Alignment = (SInt16)v; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float v) { m_TabSize = v; }

private:
    Mesh& EnsureMesh();

    std::string m_Text;
    float m_OffsetZ = 0.0f;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    SInt16 m_Anchor = 0;
    SInt16 m_Alignment = 0;
    float m_TabSize = 4.0f;
    PPtr<Font> m_Font;

    // Held by ID: whoever destroys it first, the text mesh never reaches a dead mesh.
    PPtr<Mesh> m_Mesh;
    bool m_CutReported = false;
};
