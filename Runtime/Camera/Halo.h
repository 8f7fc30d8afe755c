#pragma once
// Halos: soft glowing discs around points of the scene. A Halo component, or a light that
// draws one, keeps a record in the level's halo manager; the manager draws every record for
// every camera when the scene reaches the transparent queue, as one strip of camera-facing
// fans in the shared dynamic vertex buffer. HaloLayer is the camera layer that older scenes
// carry; halos need none.
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderLayers/RenderLayer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"

namespace Zorva
{
class Material;
}

class Halo : public Behaviour
{
    DECLARE_OBJECT_CLASS(Halo, Behaviour, 122)
    DECLARE_OBJECT_SERIALIZE()
public:
    Halo() = default;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // Hands position, colour, size and layer to the manager; nothing while unregistered.
    void UpdateManagerEntry();

    // Stored fields; the manager takes a change at the next refresh.
    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    int GetHandle() const { return m_Handle; }

private:
    ColorRGBA32 m_Color = ColorRGBA32(128, 128, 128, 255);
    float m_Size = 5.0f;
    int m_Handle = 0;
};

class HaloLayer : public RenderLayer
{
    DECLARE_OBJECT_CLASS(HaloLayer, RenderLayer, 125)
    DECLARE_OBJECT_SERIALIZE()
public:
    HaloLayer() = default;
    void OnPostRender() override {}
};

class HaloManager : public LevelGameManager, public Renderable
{
    DECLARE_OBJECT_CLASS(HaloManager, LevelGameManager, 127)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct HaloRecord
    {
        Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
        ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
        float size = 1.0f;
        int handle = 0;
        UInt32 layers = 1;
    };
    // Halos beyond this many are not drawn: 21 vertices each must fit one chunk.
    static const int kMaxDrawnHalos = 3120;
    static const int kVerticesPerHalo = 21;

    HaloManager();
    ~HaloManager() override;

    int AddHalo();
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers);
    void DeleteHalo(int handle);
    // Draws the halos for the render manager's current camera.
    void RenderObject(int queueIndex) override;

    const std::vector<HaloRecord>& GetHalos() const { return m_Halos; }
    static Zorva::Material* GetHaloMaterial();

private:
    std::vector<HaloRecord> m_Halos;
};

// Null while the level has none.
HaloManager* GetHaloManager();

// A light hands its halo to the level's halo manager; an add that answers 0 made no entry.
int AddLightHalo();
void UpdateLightHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers);
void DeleteLightHalo(int handle);
