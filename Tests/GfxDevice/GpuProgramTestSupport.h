#pragma once
// Stands in for the shader system that answers a device program's questions: a vector
// parameter with a value of its own reads four floats of `values`, matrices are identities
// unless `fillMatrix` makes them, applied textures are recorded, property names get ids in the
// order they are first seen, channel names are the standard vertex channels and errors are
// logged. Also the drawing and reading of the headless program tests.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GpuProgramsGL.h"
#include "Runtime/Utilities/LogAssert.h"

class TestProgramHost : public GpuProgramParameterSource, public GpuProgramNaming
{
public:
    void EvaluateVector(const GpuProgramParameters::VectorParam& param, float out[4]) const override
    {
        for (int i = 0; i < 4; i++)
            out[i] = param.value >= 0 && static_cast<size_t>(param.value) < values.size()
                         ? values[static_cast<size_t>(param.value)][static_cast<size_t>(i)]
                         : 0.0f;
    }
    void GetMatrix(int property, float out[16]) const override
    {
        if (fillMatrix != nullptr)
            fillMatrix(property, out);
        else
            for (int i = 0; i < 16; i++)
                out[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    void ApplyTexture(int property, int unit) const override { appliedTextures.push_back({property, unit}); }

    int PropertyID(const char* name) const override
    {
        return propertyIDs.emplace(name, static_cast<int>(propertyIDs.size())).first->second;
    }
    int ChannelFromName(const char* name) const override
    {
        static const char* const kNames[] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (int i = 0; i < 6; i++)
            if (upper == kNames[i])
                return i;
        return -1;
    }
    void AddShaderError(const char* message, int) const override { ErrorString(message); }

    // Adds a value and returns its number for GpuProgramParameters::AddVectorParam.
    int AddValue(float x, float y, float z, float w)
    {
        values.push_back({x, y, z, w});
        return static_cast<int>(values.size()) - 1;
    }

    std::vector<std::array<float, 4>> values;
    void (*fillMatrix)(int property, float out[16]) = nullptr;
    mutable std::vector<std::pair<int, int>> appliedTextures;
    mutable std::map<std::string, int> propertyIDs;
};

// Draws a quad over the whole of a 16x16 viewport with the state in place and reads its centre
// pixel as RGBA.
inline std::vector<int> DrawViewportQuadAndReadCentre()
{
    gGL.glBegin(GL_QUADS);
    gGL.glVertex3f(-1, -1, 0);
    gGL.glVertex3f(1, -1, 0);
    gGL.glVertex3f(1, 1, 0);
    gGL.glVertex3f(-1, 1, 0);
    gGL.glEnd();
    unsigned char rgba[4] = {};
    gGL.glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Colours read back match within one step per component (the driver's rounding).
inline void ExpectColorNear(const std::vector<int>& got, const std::vector<int>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1) << "component " << i;
}
