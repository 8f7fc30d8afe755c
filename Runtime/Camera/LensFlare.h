#pragma once
// Lens flares: textured sprites spread along the line from a light's place on the screen
// through the screen centre, added to a camera's picture after its scene. A Flare asset
// describes the sprites (its elements); a LensFlare component, or a light with a flare, hands
// one to the flare manager; a camera shows flares while a FlareLayer sits beside it. Each
// camera fades every flare in and out by itself, as a physics ray from the camera finds the
// way to the flare free or blocked.
#include <map>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Camera/RenderLayers/RenderLayer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Serialize/SerializationMacros.h"

class Camera;
class Texture;
namespace Zorva
{
class Material;
}

struct FlareElement
{
    DECLARE_SERIALIZE(FlareElement)
    UInt16 m_ImageIndex = 0;
    bool m_Rotate = false;
    bool m_UseLightColor = true;
    bool m_Zoom = true;
    bool m_Fade = true;
    float m_Position = 0.0f;
    float m_Size = 0.5f;
    ColorRGBA m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
};

template <class TransferFunction> void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", 2048);
    transfer.Transfer(m_Position, "m_Position", 2048);
    transfer.Transfer(m_Size, "m_Size", 2048);
    transfer.Transfer(m_Color, "m_Color", 2048);
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}

// One vertex of a flare sprite or halo fan: position, colour bytes r, g, b, a, texture
// coordinate; the layout of channels vertex, colour and texture coordinate 0.
struct EffectVertex
{
    float x, y, z;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(EffectVertex) == 24, "the dynamic buffer's stride of those three channels");

class Flare : public NamedObject
{
    DECLARE_OBJECT_CLASS(Flare, NamedObject, 121)
    DECLARE_OBJECT_SERIALIZE()
public:
    Flare() = default;

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout) { m_TextureLayout = layout; }
    std::vector<FlareElement>& GetElements() { return m_Elements; }
    const std::vector<FlareElement>& GetElements() const { return m_Elements; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool useFog) { m_UseFog = useFog; }
    float GetHalfTexelX() const { return m_HalfTexelX; }
    float GetHalfTexelY() const { return m_HalfTexelY; }

    // The texture rectangle of an image, shrunk by half a texel (not at every corner of
    // layout 1): min and max corners.
    void ComputeTextureRect(int imageIndex, Vector2f& min, Vector2f& max) const;
    // Draws every element for a position in view space, through the dynamic vertex buffer and
    // the pass set before.
    void Render(const Vector3f& viewPosition, float brightness, const ColorRGBA& lightColor) const;

private:
    PPtr<Texture> m_FlareTexture;
    // Stored in every file; a flare made at run time starts with the one-large-four-small one.
    SInt32 m_TextureLayout = 0;
    std::vector<FlareElement> m_Elements;
    bool m_UseFog = true;
    float m_HalfTexelX = 0.0f;
    float m_HalfTexelY = 0.0f;
};

class LensFlare : public Behaviour
{
    DECLARE_OBJECT_CLASS(LensFlare, Behaviour, 123)
    DECLARE_OBJECT_SERIALIZE()
public:
    LensFlare() = default;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // Hands position, flare, brightness and colour to the manager; nothing while unregistered.
    void UpdateManagerEntry();

    Flare* GetFlare() const;
    void SetFlare(Flare* flare);
    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    const ColorRGBA& GetColor() const { return m_Color; }
    // Taken by the manager at the next refresh only.
    void SetColor(const ColorRGBA& color) { m_Color = color; }
    bool GetDirectional() const { return m_Directional; }
    void SetDirectional(bool directional) { m_Directional = directional; }
    int GetHandle() const { return m_Handle; }

private:
    PPtr<Flare> m_Flare;
    ColorRGBA m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    float m_Brightness = 1.0f;
    bool m_Directional = false;
    int m_Handle = 0;
};

class FlareLayer : public RenderLayer
{
    DECLARE_OBJECT_CLASS(FlareLayer, RenderLayer, 124)
    DECLARE_OBJECT_SERIALIZE()
public:
    FlareLayer() = default;

    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    void OnPostRender() override;
};

class FlareManager : public Renderable
{
public:
    struct FlareEntry
    {
        Vector3f position = Vector3f(0.0f, 0.0f, 0.0f); // a direction when directional
        SInt32 flare = 0;
        UInt32 layers = 0xFFFFFFFFu;
        float brightness = 0.0f;
        ColorRGBA color;
        int handle = 0;
        bool directional = false;
    };

    // Made on first use, with the flare material, and kept for the life of the process.
    static FlareManager& Get();

    int AddFlare();
    void UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional, float brightness,
                     UInt32 layers, const ColorRGBA& color);
    void DeleteFlare(int handle);
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);

    // Fades the current camera's flares and draws those that show.
    void RenderFlares();
    void RenderObject(int queueIndex) override
    {
        (void)queueIndex;
        RenderFlares();
    }
    void UpdateVisibility(Camera& camera);

    const std::vector<FlareEntry>& GetEntries() const { return m_Entries; }
    // The camera's fade values, one per entry; null for a camera without a flare layer.
    const std::vector<float>* GetFadeValues(const Camera& camera) const;
    static Zorva::Material* GetFlareMaterial();

private:
    FlareManager() = default;

    std::vector<FlareEntry> m_Entries;
    // By camera instance ID: a destroyed camera's list can never be taken for another's.
    std::map<SInt32, std::vector<float>> m_FadeValues;
};

// A light hands its flare to the flare manager (position, or direction for a directional
// light); an add that answers 0 made no entry.
int AddLightFlare();
void UpdateLightFlare(int handle, SInt32 flare, const Vector3f& where, bool directional, float brightness,
                      UInt32 layers, const ColorRGBA& color);
void DeleteLightFlare(int handle);
