/*
 * Ties a layer to the camera on its own game object: registering looks that camera up and adds the
 * layer to its renderables, and unregistering looks it up again to remove it.
 */
#include "Runtime/Camera/RenderLayers/RenderLayer.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(RenderLayer)
IMPLEMENT_OBJECT_SERIALIZE(RenderLayer)

template <class TransferFunction> void RenderLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

Camera* RenderLayer::GetCamera() const
{
    GameObject* go = GetGameObject();
    return go != nullptr ? go->QueryComponent<Camera>() : nullptr;
}

void RenderLayer::RegisterWithManagers()
{
    if (Camera* camera = GetCamera())
        camera->AddCameraRenderable(this);
}

void RenderLayer::UnregisterFromManagers()
{
    // No camera pointer is kept from registration, so without a camera now nothing is removed.
    if (Camera* camera = GetCamera())
        camera->RemoveCameraRenderable(this);
}
