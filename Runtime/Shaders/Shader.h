#pragma once
// The shader asset: the source text of a shader, parsed after loading and whenever the text is
// replaced, plus the few numbers the scene drawing asks per object and per pass (render queue,
// light mode and light-texture counts of each pass, shadow passes). A text that cannot be used
// shares the built-in "Default" parsed shader, so everything still draws.
// The built-in shaders are the exception: they load with their text and declared name only and
// parse (making their GPU programs) at their first use, which anything that reads the parse
// brings about; a game that draws with none of them never compiles their programs.
// Main thread only.
#include <string>
#include <vector>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/SavedPropertySheet.h"
#include "Runtime/Utilities/IntrusiveList.h"

namespace Zorva
{
class Material;
}

class Shader : public TextAsset
{
    DECLARE_OBJECT_CLASS(Shader, TextAsset, 48)
    DECLARE_OBJECT_SERIALIZE()
public:
    Shader();
    ~Shader() override;

    void OnAfterLoad(int mode) override;
    // False when the text could not be used (the shader then draws as "Default").
    bool SetScriptText(const std::string& text) override;
    std::string GetScriptClassName() const override { return GetShaderName(); }

    void ParseSource(const std::string& text);
    void ReadTags();
    // "Geometry", "Transparent+1", "Overlay-10" ...; false when no queue name starts the text.
    static bool ParseRenderQueue(const std::string& text, int& queue);

    std::string GetShaderName() const;
    bool IsSupported() const;
    // The parsed shader (parsed now when its parse is pending); null only during a parse of this
    // shader's own text.
    Lumacraft::Shader* GetParsedShader();
    // Without parsing: null while pending.
    Lumacraft::Shader* GetParsedShaderIfLoaded() const { return m_Parsed; }
    // Parses now when the shader still waits for its first use. (A parse pending because the
    // graphics context went waits for the new one.)
    void ParseIfDeferred() const;

    // ---- Drawing ----
    void SetActiveProperties(Lumacraft::PropertySheet* sheet);
    bool SetPass(int index);
    bool SetShadowCasterPass(Lumacraft::PropertySheet* sheet);
    bool SetShadowCollectorPass(Lumacraft::PropertySheet* sheet);
    int GetPassCount();
    UInt32 GetRequiredChannels();
    // The shader whose pass was applied last (null once it is deleted): the one being drawn
    // with while a renderer's render runs.
    static Shader* GetCurrent();
    int GetPassLightMode(int pass) const;
    bool PassAcceptsLightTextureCount(int pass, int count) const;
    // Whether the pass reads GL's lights: fixed-function lighting on, or a GPU program whose text
    // reads the light state. Lights set up for a pass that reads none are thrown away.
    bool PassReadsLights(int pass) const;
    std::string GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue);
    Lumacraft::PropertySheet* CreatePropertySheet();
    // Static values over the material's run-time sheet, and the material to the list's front.
    void AddMaterial(Zorva::Material& material, IntrusiveListNode& node);
    void NotifyBecameVisible();
    void NotifyBecameInvisible();

    int GetRenderQueue() const
    {
        ParseIfDeferred();
        return m_RenderQueue;
    }
    int GetShadowFlags() const
    {
        ParseIfDeferred();
        return m_ShadowFlags;
    }
    bool HasPixelLighting() const
    {
        ParseIfDeferred();
        return m_PixelLighting;
    }
    bool HasScriptPass() const
    {
        ParseIfDeferred();
        return m_HasScriptPass;
    }
    Lumacraft::Pass* GetShadowCasterPass() const
    {
        ParseIfDeferred();
        return m_ShadowCasterPass;
    }
    Lumacraft::Pass* GetShadowCollectorPass() const
    {
        ParseIfDeferred();
        return m_ShadowCollectorPass;
    }
    // The saved defaults with those of the parse added.
    ZorvaPropertySheet& GetDefaultProperties()
    {
        ParseIfDeferred();
        return m_DefaultProperties;
    }
    bool IsParsePending() const { return m_ParsePending; }
    IntrusiveList& GetMaterials() { return m_Materials; }

    // ---- Static properties (every material of the shader follows them) ----
    void SetStaticFloat(FastPropertyName name, float value);
    void SetStaticColor(FastPropertyName name, const ColorRGBA& color);
    void SetStaticTexture(FastPropertyName name, Texture* texture);
    float GetStaticFloat(FastPropertyName name);
    ColorRGBA GetStaticColor(FastPropertyName name);
    Texture* GetStaticTexture(FastPropertyName name) const;

    // ---- Built-in shaders and reloading ----
    // Once: shader library start, the base state, the shared "Default" parsed shader and sheet.
    static void LoadBuiltinShaders();
    static Shader* GetDefaultShader();
    static Lumacraft::Shader* GetDefaultParsedShader();
    // Without loading the built-in shaders: null before start-up and after shutdown.
    static Lumacraft::Shader* GetDefaultParsedShaderIfLoaded();
    // Drops every parsed shader (before the graphics context goes), listing the shaders.
    static void UnloadAllParsedShaders(std::vector<SInt32>& shaders);
    // Parses the listed shaders again (once the new context is current).
    static void ReparseAllShaders(const std::vector<SInt32>& shaders);
    static void ReloadAllShaders();
    static void CleanupBuiltinShaders();

    ZorvaPropertySheet m_DefaultProperties;
    ZorvaPropertySheet m_StaticProperties;

private:
    struct PassRecord
    {
        UInt8 lightTextureCounts = 0;
        int lightMode = 0;
        bool readsLights = true;
    };

    void DropParsedShader();

    Lumacraft::Shader* m_Parsed;
    bool m_ParsePending = false;
    // While a built-in shader waits for its first use: set, with the name its text declares.
    bool m_ParseDeferred = false;
    std::string m_PendingName;
    Lumacraft::Pass* m_ShadowCasterPass = nullptr;
    Lumacraft::Pass* m_ShadowCollectorPass = nullptr;
    int m_RenderQueue = 2000;
    std::vector<PassRecord> m_Passes;
    int m_ShadowFlags = 0;
    bool m_PixelLighting = false;
    bool m_HasScriptPass = false;
    IntrusiveList m_Materials;
};

// Registers every built-in shader of the built-in resource file under its shader name with the
// script mapper (hide flags 15). They parse at their first use.
void RegisterBuiltinShaders();
// Once the device exists: the built-in shaders are parsed and the built-in textures uploaded
// and published beside the shader globals.
void InitializeShaderGlobals();

// The text of the built-in shaders every parse relies on.
extern const char* const kBaseStateShaderText;
extern const char* const kDefaultShaderText;
