#pragma once
// Stands in for the shader system that answers a device program's questions: a vector
// parameter with a value of its own reads four floats of `values`, matrices are identities
// unless `fillMatrix` makes them, applied textures are recorded, property names get ids in the
// order they are first seen, channel names are the standard vertex channels and errors are
// logged.
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
