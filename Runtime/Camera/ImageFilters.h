#pragma once
// A camera's image filters: the scene is drawn into a temporary render texture, each filter
// reads the previous picture and writes the next, the last one writing the camera's target
// (its texture, or the screen). The list is kept in ascending order of the filters' order
// keys; the chain a render runs is the list as it stood when that render was prepared.
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class ImageFilter;
class RenderTexture;

class ImageFilterList
{
public:
    void AddImageFilter(ImageFilter* filter);
    void RemoveImageFilter(ImageFilter* filter);
    const std::vector<ImageFilter*>& GetFilters() const { return m_Filters; }

    // Start of a render: takes the chain and its temporaries.
    void Prepare(RenderTexture* finalTarget);
    // The texture step k writes: step 0 is the scene, step i + 1 the output of filter i.
    RenderTexture* GetTargetForStep(int step, RenderTexture* finalTarget) const;
    void Run(RenderTexture* finalTarget);
    void ReleaseTemporaries();
    // The camera is gone (a filter's script destroyed it): the chain running calls no further
    // filter.
    void StopRunning() { m_Stopped = true; }

    RenderTexture* GetTemporary(int index) const;

private:
    std::vector<ImageFilter*> m_Filters;
    // The chain of the current render, taken at its start: a script adding or removing a
    // filter while the chain runs changes the next render, never the steps of this one.
    std::vector<ImageFilter*> m_Chain;
    // Held by instance ID: a filter's script may destroy the textures it is handed.
    SInt32 m_Temporary[2] = {0, 0};
    bool m_Stopped = false;
};

// The built-in filter that only copies the picture; on screen cameras while some material
// needs the rendered screen as a texture.
class CameraCopyFilter;
ImageFilter* GetCameraCopyFilter();
void SetShadersNeedScreenTexture(bool need);
bool GetShadersNeedScreenTexture();
