/*
 * Moves shader property values between three saved maps (textures, floats, colours) and a run-time
 * PropertySheet. Applying walks the run-time sheet and looks each name up in the saved map of the
 * same kind, so undeclared saved names are passed over and stay stored. The adding methods keep a
 * value that is already saved, while MergeNamedMaps overwrites it. AssignFromPropertySheet
 * therefore empties the maps before it adds.
 */
#include "Runtime/Shaders/SavedPropertySheet.h"

#include "Runtime/Shaders/PropertySheet.h"

using Lumacraft::PropertySheet;

// map::insert leaves an existing key alone: if this sheet has 0.5 for a float and the other has
// 1.0, 0.5 stays.
void ZorvaPropertySheet::AddNewProperties(const ZorvaPropertySheet& other)
{
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
}

// A name saved as one kind but declared as another is not applied: a saved float does not reach a
// declared vector.
void ZorvaPropertySheet::ApplyToPropertySheet(PropertySheet& sheet) const
{
    for (const auto& entry : sheet.GetFloats())
    {
        FastPropertyName name;
        name.index = entry.first;
        auto saved = m_Floats.find(name);
        if (saved != m_Floats.end())
            sheet.SetFloat(name, saved->second);
    }
    for (const auto& entry : sheet.GetVectors())
    {
        FastPropertyName name;
        name.index = entry.first;
        auto saved = m_Colors.find(name);
        if (saved != m_Colors.end())
            sheet.SetVector(name, saved->second.GetPtr());
    }
    // Collect first: setting a texture may add companion vectors to the sheet.
    std::vector<std::pair<FastPropertyName, const ZorvaTexEnv*>> textures;
    // The stored pointers stay valid because this const method does not change m_TexEnvs.
    for (const auto& entry : sheet.GetTextures())
    {
        FastPropertyName name;
        name.index = entry.first;
        auto saved = m_TexEnvs.find(name);
        if (saved != m_TexEnvs.end())
            textures.emplace_back(name, &saved->second);
    }
    for (const auto& [name, saved] : textures)
        sheet.SetTextureWithScaleOffset(name, saved->m_Texture, saved->m_Scale.x, saved->m_Scale.y, saved->m_Offset.x,
                                        saved->m_Offset.y);
}

bool ZorvaPropertySheet::ClearMismatchedTextures(const PropertySheet& sheet)
{
    bool cleared = false;
    for (const auto& entry : sheet.GetTextures())
    {
        const Lumacraft::TexEnv* env = entry.second.texEnv.get();
        // kTexDimAny accepts whatever is bound, so there is nothing to contradict.
        if (env == nullptr || env->GetDimension() == kTexDimAny)
            continue;
        FastPropertyName name;
        name.index = entry.first;
        auto saved = m_TexEnvs.find(name);
        if (saved == m_TexEnvs.end())
            continue;
        const Texture* texture = saved->second.m_Texture;
        // A null texture has no dimension to compare, so its saved entry is left as it is.
        if (texture == nullptr || texture->GetDimension() == env->GetDimension())
            continue;
        // Only the texture is reset; the entry keeps its scale and offset.
        saved->second.m_Texture = PPtr<Texture>();
        cleared = true;
    }
    return cleared;
}

void ZorvaPropertySheet::AddFromPropertySheet(const PropertySheet& sheet)
{
    for (const auto& entry : sheet.GetFloats())
    {
        FastPropertyName name;
        name.index = entry.first;
        m_Floats.emplace(name, entry.second);
    }
    for (const auto& entry : sheet.GetVectors())
    {
        FastPropertyName name;
        name.index = entry.first;
        const Lumacraft::Vector4& v = entry.second;
        // Vectors share the colour map, with x, y, z and w stored in that order as the four colour
        // components.
        m_Colors.emplace(name, ColorRGBA(v.x, v.y, v.z, v.w));
    }
    for (const auto& entry : sheet.GetTextures())
    {
        FastPropertyName name;
        name.index = entry.first;
        if (m_TexEnvs.count(name) != 0)
            continue;
        // A declared texture without a TexEnv is still saved, with no texture, scale 1 and offset
        // 0.
        ZorvaTexEnv saved;
        if (const Lumacraft::TexEnv* env = entry.second.texEnv.get())
        {
            saved.m_Texture.SetInstanceID(env->GetTextureInstanceID());
            const Matrix4x4f& m = env->GetMatrix();
            // Scale sits on the matrix diagonal and offset in the last column: tiling 2 with
            // offset 0.25 on x reads as Get(0, 0) = 2 and Get(0, 3) = 0.25.
            saved.m_Scale = Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
            saved.m_Offset = Vector3f(m.Get(0, 3), m.Get(1, 3), m.Get(2, 3));
        }
        m_TexEnvs.emplace(name, saved);
    }
}

// Floats and colours are not pruned. erase returns the next iterator, because the erased one is no
// longer valid.
void ZorvaPropertySheet::RemoveTexEnvsNotIn(const PropertySheet& sheet)
{
    for (auto it = m_TexEnvs.begin(); it != m_TexEnvs.end();)
    {
        if (sheet.FindTexEnv(it->first) == nullptr)
            it = m_TexEnvs.erase(it);
        else
            ++it;
    }
}

void ZorvaPropertySheet::AssignFromPropertySheet(const PropertySheet& sheet)
{
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
    AddFromPropertySheet(sheet);
}

// Subscript assignment replaces a value already held under the same name; names absent from the
// given maps keep theirs.
void ZorvaPropertySheet::MergeNamedMaps(const std::map<std::string, ZorvaTexEnv>& texEnvs,
                                        const std::map<std::string, float>& floats,
                                        const std::map<std::string, ColorRGBA>& colors)
{
    for (const auto& [text, value] : floats)
        m_Floats[FastPropertyName(text.c_str())] = value;
    for (const auto& [text, value] : colors)
        m_Colors[FastPropertyName(text.c_str())] = value;
    for (const auto& [text, value] : texEnvs)
        m_TexEnvs[FastPropertyName(text.c_str())] = value;
}
