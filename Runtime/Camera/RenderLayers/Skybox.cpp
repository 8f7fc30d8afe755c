/*
 * Draws a sky box as a cube centred on the current camera, and holds a camera's own sky material
 * by instance ID. RenderSkybox settles the projection, places the cube by the camera's position
 * and far distance, then draws it face by face or whole, as the material's pass count decides.
 * Both forms take their corners from one table. The matrices are popped at the end, while the
 * polygon offset bias and variable depth write stay as set here.
 */
#include "Runtime/Camera/RenderLayers/Skybox.h"

#include <cmath>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"

IMPLEMENT_CLASS(Skybox)
IMPLEMENT_OBJECT_SERIALIZE(Skybox)

namespace
{
// Six faces x four corners: x, y, z, u, v. Read in order, the 24 corners are also the cube of
// the cube-mapped form.
const float kFaces[6][4][5] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};

// A script's projection whose far corners are not at one depth (an oblique far plane) would
// cut through the cube.
bool FarPlaneIsSquare(const Matrix4x4f& projection)
{
    Matrix4x4f inverse;
    // A projection without an inverse counts as not square, so the caller draws with the standard
    // one.
    if (!InvertMatrix4x4(projection, inverse))
        return false;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    float d[4];
    for (int i = 0; i < 4; i++)
    {
        const float x = corners[i][0], y = corners[i][1];
        float out[4];
        // Takes the clip-space corner (x, y, 1, 1) back to view space; z and w are 1, so columns 2
        // and 3 are added whole.
        for (int r = 0; r < 4; r++)
            out[r] = inverse.Get(r, 0) * x + inverse.Get(r, 1) * y + inverse.Get(r, 2) + inverse.Get(r, 3);
        d[i] = std::fabs(out[3]) <= 1e-7f ? 0.0f : -(out[2] / out[3]);
    }
    // Measures the first corner against the mean: depths 10, 10, 12, 12 average 11, a spread of 1,
    // so the answer is false.
    const float spread = std::fabs((d[0] + d[1] + d[2] + d[3]) / 4.0f - d[0]);
    return spread < 1e-6f;
}
} // namespace

template <class TransferFunction> void Skybox::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", 2048);
}

Zorva::Material* Skybox::GetMaterial() const
{
    // Resolved on every call; an object of another type comes out of the cast as null.
    return dynamic_cast<Zorva::Material*>(ResolveInstanceID(m_CustomSkybox.GetInstanceID()));
}

void Skybox::SetMaterial(Zorva::Material* material)
{
    m_CustomSkybox.SetInstanceID(material != nullptr ? material->GetInstanceID() : 0);
}

void RenderSkybox(Zorva::Material* material, bool actsAsClear)
{
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || camera == nullptr || device == nullptr)
        return;
    // A cube corner lies sqrt(3) times this from the camera, about 0.998 of the far distance: with
    // far 1000, size is 576 and the corner 997.7 away, inside the far plane however the camera
    // turns.
    const float size = 0.576f * camera->GetFar();

    bool pushedBoth = false;
    if (!camera->IsProjectionImplicit() && !FarPlaneIsSquare(camera->GetProjectionMatrix()))
    {
        device->PushMatrices();
        Matrix4x4f standard;
        camera->CalculateProjectionMatrix(standard);
        device->SetProjectionMatrix(standard.GetPtr());
        pushedBoth = true;
    }
    else
        device->PushModelViewMatrix();

    Matrix4x4f placement;
    placement.SetTranslate(camera->GetPosition());
    Matrix4x4f scale;
    scale.SetScale(Vector3f(size, size, size));
    // Scale applies first, then the move. With the camera at x 10 and size 576, corner x 1 lands
    // at 586; the other order would scale the position too.
    placement *= scale;
    device->MultModelViewMatrix(placement.GetPtr());
    device->SetPolygonOffsetBias(0.0f, 0.0f);
    device->SetVariableDepthWrite(actsAsClear);

    Shader* shader = material->GetShader();
    Lumacraft::Shader* parsed = shader != nullptr ? shader->GetParsedShader() : nullptr;
    const int passCount = material->GetPassCount();
    if (passCount == 6 && parsed != nullptr)
    {
        for (int face = 0; face < 6; face++)
        {
            Lumacraft::Pass* pass = parsed->GetActivePass(face);
            if (pass == nullptr)
                continue;
            // The pass belongs to the shader, not to this draw, so its depth state is put back
            // below even when SetPass fails.
            const int savedTest = pass->zTest, savedWrite = pass->zWrite;
            pass->zTest = actsAsClear ? kFuncAlways : kFuncLEqual;
            pass->zWrite = actsAsClear ? kDepthWriteOn : kDepthWriteOff;
            if (material->SetPass(face))
            {
                device->ImmediateBegin(kPrimitiveQuads);
                for (const auto& c : kFaces[face])
                {
                    device->ImmediateTexCoordAll(c[3], c[4], 0.0f);
                    device->ImmediateVertex(c[0], c[1], c[2]);
                }
                device->ImmediateEnd();
            }
            pass->zTest = savedTest;
            pass->zWrite = savedWrite;
        }
    }
    else
    {
        for (int p = 0; p < passCount; p++)
        {
            if (!material->SetPass(p))
                continue;
            device->ImmediateBegin(kPrimitiveQuads);
            for (const auto& face : kFaces)
                for (const auto& c : face)
                {
                    // The corner's position doubles as the direction looked up in the cube map.
                    device->ImmediateTexCoordAll(c[0], c[1], c[2]);
                    device->ImmediateVertex(c[0], c[1], c[2]);
                }
            device->ImmediateEnd();
        }
    }

    // Must match the push chosen above, or the matrix stacks go out of step.
    if (pushedBoth)
        device->PopMatrices();
    else
        device->PopModelViewMatrix();
}
