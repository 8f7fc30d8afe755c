#pragma once
// The projection record of older camera and projector data ("m_Viewport"), with the defaults
// of absent children.
struct CameraViewport
{
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float fov = 47.0f;
    float aspect = 1.0f;
    bool isOrthographic = false;
    float orthographicSize = 100.0f;

    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(isOrthographic, "is ortho graphic");
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
};
