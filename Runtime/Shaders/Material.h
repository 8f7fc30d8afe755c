#pragma once
// A material pairs a shader with values for its properties. The saved properties are what data
// files store and what setters record where an entry exists; the run-time sheet, built from the
// shader's declarations with the saved values applied, is what passes read. The run-time sheet
// is derived: dropped whenever it may be stale, rebuilt on the next use.
// Drawing with a material: for each pass index, SetPass, and draw the geometry when it is true.
// Main thread only.
#include <memory>
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/SavedPropertySheet.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Shader;

namespace Zorva
{
class Material : public NamedObject
{
    DECLARE_OBJECT_CLASS(Material, NamedObject, 21)
    DECLARE_OBJECT_SERIALIZE()
public:
    Material();
    ~Material() override;

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    // ---- Shader ----
    // The resolved shader, else the default shader; never null.
    Shader* GetShader() const;
    void SetShader(Shader* shader);
    int GetPassCount() const;
    std::string GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue) const;
    bool UsesGrabPass() const;
    int GetRenderQueue() const;

    // ---- Properties ----
    float GetFloat(FastPropertyName name);
    void SetFloat(FastPropertyName name, float value);
    ColorRGBA GetColor(FastPropertyName name);
    void SetColor(FastPropertyName name, const ColorRGBA& color);
    Texture* GetTexture(FastPropertyName name);
    void SetTexture(FastPropertyName name, Texture* texture);
    Vector2f GetTextureScale(FastPropertyName name) const;
    void SetTextureScale(FastPropertyName name, const Vector2f& scale);
    Vector2f GetTextureOffset(FastPropertyName name) const;
    void SetTextureOffset(FastPropertyName name, const Vector2f& offset);
    Matrix4x4f GetMatrix(FastPropertyName name);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& matrix);
    bool HasProperty(FastPropertyName name);

    // ---- Drawing ----
    // Makes the pass current; true when the caller should draw its geometry for it.
    bool SetPass(int pass);
    // The same through another shader (shadow and replacement drawing); shader not null.
    bool SetPassWithShader(int pass, Shader* shader);
    void NotifyBecameVisible();
    void NotifyBecameInvisible();

    // ---- Run-time sheet ----
    // The run-time sheet, built first when absent.
    Lumacraft::PropertySheet& GetProperties()
    {
        if (!m_Properties)
            BuildProperties();
        return *m_Properties;
    }
    bool HasRuntimeProperties() const { return m_Properties != nullptr; }
    void BuildProperties();
    void ReleaseRuntimeProperties();
    // Script calls working on run-time sheets only.
    void LerpFrom(Material& a, Material& b, float t);
    void CopyPropertiesFrom(Material& other);

    // ---- Creation ----
    static Material* CreateMaterial(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(const Material& source, int hideFlags);
    static Material* CreateMaterialFromShaderText(const std::string& text, int hideFlags);
    // The owner's own copy of the material (" (Instance)"); a null material stands for
    // "Default-Diffuse.mat".
    static Material* GetInstantiatedMaterial(Material* material, Object* owner);
    static Material* GetDefaultMaterial();
    // The material of the last SetPass, null once destroyed.
    static Material* GetCurrentMaterial();
    static int GetCurrentPassIndex();

    SInt32 GetOwnerInstanceID() const { return m_OwnerInstanceID; }
    bool HasScriptPass() const { return m_HasScriptPass; }
    const PPtr<Shader>& GetShaderReference() const { return m_Shader; }
    ZorvaPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const ZorvaPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    IntrusiveListNode& GetShaderListNode() { return m_ShaderNode; }

private:
    // Deletes the run-time sheet, unbinding it from the shaders that may still point at it.
    void DropRuntimeSheet();
    // The shader m_Shader resolves to, null when none.
    Shader* ResolveShader() const;

    PPtr<Shader> m_Shader;
    ZorvaPropertySheet m_SavedProperties;
    std::unique_ptr<Lumacraft::PropertySheet> m_Properties;
    SInt32 m_OwnerInstanceID = 0;
    bool m_HasScriptPass = false;
    IntrusiveListNode m_ShaderNode;
};
} // namespace Zorva
