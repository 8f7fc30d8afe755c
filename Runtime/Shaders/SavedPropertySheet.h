#pragma once
// The stored form of a set of shader property values keyed by property name: the saved
// properties of materials and the saved defaults and static values of shaders. Never read while
// drawing: run-time sheets are built from a shader's declarations and these values are applied
// onto them. Entries for names the current shader does not declare are kept and stored.
// Main thread only.
#include <map>
#include <string>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace Lumacraft
{
class PropertySheet;
}

// Stored as a node holding the name's text; read back interned.
template <> struct SerializeTraits<FastPropertyName>
{
    static const char* GetTypeString(const FastPropertyName* = nullptr) { return "FastPropertyName"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction> static void Transfer(FastPropertyName& data, TransferFunction& transfer)
    {
        std::string name;
        if (!transfer.IsReading())
            name = data.IsValid() ? data.GetName() : "";
        transfer.Transfer(name, "name");
        if (transfer.IsReading())
            data.SetName(name.c_str());
    }
};

// One texture property's binding: texture, scale and offset (z carried along, never used).
struct ZorvaTexEnv
{
    PPtr<Texture> m_Texture;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f m_Offset = Vector3f(0.0f, 0.0f, 0.0f);

    static const char* GetTypeString() { return "ZorvaTexEnv"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Offset, "m_Offset");
    }
};

class ZorvaPropertySheet
{
public:
    typedef std::map<FastPropertyName, ZorvaTexEnv> TexEnvMap;
    typedef std::map<FastPropertyName, float> FloatMap;
    typedef std::map<FastPropertyName, ColorRGBA> ColorMap;

    static const char* GetTypeString() { return "ZorvaPropertySheet"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Adds the other's entries whose names this sheet lacks.
    void AddNewProperties(const ZorvaPropertySheet& other);
    // Writes the values of names the run-time sheet declares, kind by kind.
    void ApplyToPropertySheet(Lumacraft::PropertySheet& sheet) const;
    // Unbinds textures whose dimension contradicts the declared one; true when any was.
    bool ClearMismatchedTextures(const Lumacraft::PropertySheet& sheet);
    // Adds the run-time sheet's properties this sheet lacks.
    void AddFromPropertySheet(const Lumacraft::PropertySheet& sheet);
    void RemoveTexEnvsNotIn(const Lumacraft::PropertySheet& sheet);
    void AssignFromPropertySheet(const Lumacraft::PropertySheet& sheet);

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

private:
    // Older data keyed the maps by plain strings; they are merged in over what the sheet has.
    void MergeNamedMaps(const std::map<std::string, ZorvaTexEnv>& texEnvs, const std::map<std::string, float>& floats,
                        const std::map<std::string, ColorRGBA>& colors);
};

template <class TransferFunction> void ZorvaPropertySheet::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    if (transfer.IsOldVersion(1))
    {
        std::map<std::string, ZorvaTexEnv> texEnvs;
        std::map<std::string, float> floats;
        std::map<std::string, ColorRGBA> colors;
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
        MergeNamedMaps(texEnvs, floats, colors);
        return;
    }
    transfer.Transfer(m_TexEnvs, "m_TexEnvs");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Colors, "m_Colors");
}
