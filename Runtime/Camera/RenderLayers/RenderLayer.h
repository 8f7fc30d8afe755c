#pragma once
// Components beside a camera that draw around its scene. A RenderLayer attaches itself to its
// camera while it is registered; the camera calls its hooks before and after the scene.
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Misc/Behaviour.h"

class Camera;

class RenderLayer : public Behaviour, public CameraRenderable
{
    DECLARE_OBJECT_CLASS(RenderLayer, Behaviour, 67)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderLayer() = default;

    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}

    void PreRender() override { OnPreRender(); }
    void PostRender() override { OnPostRender(); }

protected:
    // The camera of the layer's game object, null without one.
    Camera* GetCamera() const;
};
