#pragma once
// The global device over the recording GL table with the shader library's process-wide state
// emptied before and after: global sheets, current shader, base state, apply mask, first free
// texture unit. Textures are small concrete textures of any dimension.
#include <gtest/gtest.h>

#include "Runtime/Shaders/Pass.h"
#include "Tests/Graphics/TextureTestSupport.h"

class TestTexture : public Texture
{
public:
    TestTexture(int dimension = kTexDim2D, int width = 4, int height = 4)
        : m_Dimension(dimension), m_Width(width), m_Height(height)
    {
        SetTexelSize(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    }
    int GetDimension() const override { return m_Dimension; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }

private:
    int m_Dimension;
    int m_Width;
    int m_Height;
};

class ShaderLibraryTest : public RecordingTextureTest
{
protected:
    ShaderLibraryTest() { ResetShaderLibrary(); }
    ~ShaderLibraryTest() override { ResetShaderLibrary(); }

    static void ResetShaderLibrary()
    {
        Lumacraft::SetGlobalPropertySheet(0, nullptr);
        Lumacraft::SetGlobalPropertySheet(1, nullptr);
        Lumacraft::ClearCurrentShader();
        Lumacraft::EnableStateApply(~0);
        Lumacraft::SetFirstFreeTextureUnit(0);
        for (int dimension = kTexDim2D; dimension <= kTexDimRect; dimension++)
            SetDefaultTextureForDimension(dimension, 0);
    }
    static FastPropertyName Name(const char* text) { return FastPropertyName(text); }
};

