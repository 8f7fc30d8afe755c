/*
 * Keeps a material's shader reference and two layers of values: saved properties, which are
 * serialized, and a runtime PropertySheet that shaders draw from. BuildProperties makes the sheet
 * from the shader's defaults, then the saved values, and links the material to its shader. The
 * float, color and texture setters write the sheet, and the saved layer only where it already
 * holds the name; what lives in the sheet alone is lost when it is rebuilt. SetPass hands the
 * sheet to the shader by raw pointer, so a sheet in use must be removed through DropRuntimeSheet.
 */
#include "Runtime/Shaders/Material.h"

#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

MaterialDestroyedCheck GetDefaultMaterialDestroyedCheck()
{
    MaterialDestroyedCheck table;
    ZORVA_MATERIAL_DESTROYED_CHECK(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(MaterialDestroyedCheck)

namespace Zorva
{
IMPLEMENT_CLASS(Material)
IMPLEMENT_OBJECT_SERIALIZE(Material)

namespace
{
// Set by SetPass and SetPassWithShader without taking ownership; the destructor clears it so that
// it cannot outlive the material.
Material* gCurrentMaterial = nullptr;
int gCurrentPassIndex = 0;
// Made on the first GetDefaultMaterial call. The destructor resets it, so a later call makes a
// fresh one.
Material* gDefaultMaterial = nullptr;

const char* const kMismatchedTextures =
    "The material had textures of the wrong type assigned. Texture bindings cleared";
} // namespace

template <class TransferFunction> void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Shader, "m_Shader", 2);
    // Older materials keep the saved properties ResetToDefaults gave them.
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}

Material::Material() : m_ShaderNode(this) {}

// The sheet is dropped while m_Shader can still be resolved, because DropRuntimeSheet needs the
// shader to detach the sheet from it.
Material::~Material()
{
    GetMaterialDestroyedCheck().checkDestroyedMaterial(GetInstanceID());
    if (gCurrentMaterial == this)
        gCurrentMaterial = nullptr;
    if (gDefaultMaterial == this)
        gDefaultMaterial = nullptr;
    DropRuntimeSheet();
    m_ShaderNode.Unlink();
}

// Deletes the sheet after detaching it from the shaders that may point at it. Does nothing when no
// sheet exists. Saved properties and the link to the shader stay as they are, so callers that want
// the link gone unlink m_ShaderNode themselves.
void Material::DropRuntimeSheet()
{
    Lumacraft::PropertySheet* sheet = m_Properties.get();
    if (sheet == nullptr)
        return;
    // Shaders that drew with this sheet must not look into it once it is gone.
    Shader* shader = ResolveShader();
    // The same shader may appear more than once here, for instance when the current one is also
    // this material's own; the second visit then finds the pointer already cleared. Entries may
    // also be null.
    Lumacraft::Shader* holders[] = {Lumacraft::GetCurrentParsedShader(), Shader::GetDefaultParsedShaderIfLoaded(),
                                    shader != nullptr ? shader->GetParsedShaderIfLoaded() : nullptr};
    for (Lumacraft::Shader* holder : holders)
        if (holder != nullptr && holder->GetCurrentSheet() == sheet)
            holder->SetCurrentSheet(nullptr);
    if (Lumacraft::GetCurrentShaderSheet() == sheet)
        Lumacraft::ClearCurrentShader();
    // Deleted last, since the checks above compare against its address.
    m_Properties.reset();
}

// Null when the reference leads to no shader. Callers that must tell a missing shader from a real
// one use this; GetShader hides the difference behind the default shader.
Shader* Material::ResolveShader() const
{
    return m_Shader.Resolve();
}

Shader* Material::GetShader() const
{
    Shader* shader = ResolveShader();
    return shader != nullptr ? shader : Shader::GetDefaultShader();
}

// Loading may have replaced the shader and the saved values, so a sheet built from the earlier
// ones is discarded along with the shader link. Neither is rebuilt here.
void Material::OnAfterLoad(int mode)
{
    NamedObject::OnAfterLoad(mode);
    DropRuntimeSheet();
    m_ShaderNode.Unlink();
    m_HasScriptPass = GetShader()->HasScriptPass();
}

void Material::ResetToDefaults()
{
    DropRuntimeSheet();
    m_ShaderNode.Unlink();
    // Emptied before the defaults are added, so no earlier value survives. The shader reference
    // itself is kept.
    m_SavedProperties.m_TexEnvs.clear();
    m_SavedProperties.m_Floats.clear();
    m_SavedProperties.m_Colors.clear();
    m_SavedProperties.AddNewProperties(GetShader()->GetDefaultProperties());
    BuildProperties();
}

// Replaces the sheet with a new one laid out by the shader, or by the default shader when the
// material's own does not resolve. Values set only on the old sheet, such as matrices, are lost.
void Material::BuildProperties()
{
    DropRuntimeSheet();
    Shader* resolved = ResolveShader();
    Shader* shader = resolved != nullptr ? resolved : Shader::GetDefaultShader();
    m_Properties.reset(shader->CreatePropertySheet());

    // Both run so that both saved sheets lose their stale bindings.
    const bool clearedDefaults = shader->GetDefaultProperties().ClearMismatchedTextures(*m_Properties);
    const bool clearedSaved = m_SavedProperties.ClearMismatchedTextures(*m_Properties);
    // One message covers both saved sheets, even when each of them lost bindings.
    if (clearedDefaults || clearedSaved)
        ReportLogEntry(kMismatchedTextures, 0, "Runtime/Shaders/Material", 0, kLogError, this);

    // Order matters: the defaults go in first so that the material's saved values override them.
    shader->GetDefaultProperties().ApplyToPropertySheet(*m_Properties);
    m_SavedProperties.ApplyToPropertySheet(*m_Properties);
    // Only the material's own shader lists it; one that merely falls back to the default shader
    // stays unlinked.
    if (resolved != nullptr)
        resolved->AddMaterial(*this, m_ShaderNode);
}

// Frees the sheet but keeps the saved properties, from which BuildProperties can make it again.
void Material::ReleaseRuntimeProperties()
{
    DropRuntimeSheet();
    m_ShaderNode.Unlink();
}

// A new shader adds its default properties to the saved ones and the sheet is rebuilt. Null only
// clears the reference and the link, leaving saved values and any sheet in place.
void Material::SetShader(Shader* shader)
{
    m_ShaderNode.Unlink();
    if (shader != nullptr)
    {
        m_Shader = PPtr<Shader>(shader);
        // Must precede BuildProperties, which reads the saved properties to fill the new sheet.
        m_SavedProperties.AddNewProperties(shader->GetDefaultProperties());
        BuildProperties();
        Lumacraft::Shader* parsed = shader->GetParsedShader();
        if (parsed != nullptr && parsed->UsesGrabPass())
            GetEngineServices().setShadersNeedScreenTexture(true);
    }
    else
        m_Shader = PPtr<Shader>();
    SetDirty();
}

int Material::GetPassCount() const
{
    return GetShader()->GetPassCount();
}

// Uses ResolveShader, so a material without its shader returns the caller's default value instead
// of a tag of the default shader. UsesGrabPass and GetRenderQueue likewise answer false and 0.
std::string Material::GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue) const
{
    Shader* shader = ResolveShader();
    return shader != nullptr ? shader->GetTag(name, activeOnly, defaultValue) : defaultValue;
}

bool Material::UsesGrabPass() const
{
    Shader* shader = ResolveShader();
    Lumacraft::Shader* parsed = shader != nullptr ? shader->GetParsedShader() : nullptr;
    return parsed != nullptr && parsed->UsesGrabPass();
}

int Material::GetRenderQueue() const
{
    Shader* shader = ResolveShader();
    return shader != nullptr ? shader->GetRenderQueue() : 0;
}

// ---- Properties ----

float Material::GetFloat(FastPropertyName name)
{
    // A missing property reads as 0, the same as a stored 0; HasProperty tells them apart.
    const float* value = GetProperties().FindFloat(name);
    return value != nullptr ? *value : 0.0f;
}

// The saved value changes, and the material becomes dirty, only if the name is already saved.
// Otherwise the value goes to the sheet alone and lasts until the sheet is rebuilt. SetColor and
// the texture setters follow the same rule.
void Material::SetFloat(FastPropertyName name, float value)
{
    auto saved = m_SavedProperties.m_Floats.find(name);
    if (saved != m_SavedProperties.m_Floats.end())
    {
        saved->second = value;
        SetDirty();
    }
    GetProperties().SetFloat(name, value);
}

ColorRGBA Material::GetColor(FastPropertyName name)
{
    const Lumacraft::Vector4* value = GetProperties().FindVector(name);
    return value != nullptr ? ColorRGBA(value->x, value->y, value->z, value->w) : ColorRGBA(0, 0, 0, 0);
}

void Material::SetColor(FastPropertyName name, const ColorRGBA& color)
{
    auto saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end())
    {
        saved->second = color;
        SetDirty();
    }
    GetProperties().SetVector(name, color.GetPtr());
}

Texture* Material::GetTexture(FastPropertyName name)
{
    // Called for its effect, with the result unused: building a sheet can clear saved textures of
    // the wrong type, and the lookup below should see the entries after that.
    GetProperties();
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved != m_SavedProperties.m_TexEnvs.end() ? saved->second.m_Texture.Resolve() : nullptr;
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        saved->second.m_Texture = PPtr<Texture>(texture);
        SetDirty();
    }
    GetProperties().SetTexture(name, texture);
}

// Read from the saved entry without touching the sheet; a name with no saved entry gives the
// neutral scale (1, 1), as GetTextureOffset gives (0, 0).
Vector2f Material::GetTextureScale(FastPropertyName name) const
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved != m_SavedProperties.m_TexEnvs.end() ? Vector2f(saved->second.m_Scale.x, saved->second.m_Scale.y)
                                                      : Vector2f(1.0f, 1.0f);
}

void Material::SetTextureScale(FastPropertyName name, const Vector2f& scale)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        // The saved form has three components: a scale of (2, 3) is stored as (2, 3, 1), while an
        // offset of (0.5, 0) is stored as (0.5, 0, 0).
        saved->second.m_Scale = Vector3f(scale.x, scale.y, 1.0f);
        SetDirty();
    }
    GetProperties().SetTextureScale(name, scale.x, scale.y);
}

Vector2f Material::GetTextureOffset(FastPropertyName name) const
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved != m_SavedProperties.m_TexEnvs.end() ? Vector2f(saved->second.m_Offset.x, saved->second.m_Offset.y)
                                                      : Vector2f(0.0f, 0.0f);
}

void Material::SetTextureOffset(FastPropertyName name, const Vector2f& offset)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        saved->second.m_Offset = Vector3f(offset.x, offset.y, 0.0f);
        SetDirty();
    }
    GetProperties().SetTextureOffset(name, offset.x, offset.y);
}

Matrix4x4f Material::GetMatrix(FastPropertyName name)
{
    const Matrix4x4f* matrix = GetProperties().FindMatrix(name);
    return matrix != nullptr ? *matrix : Matrix4x4f(Matrix4x4f::kIdentity);
}

// Matrices are written to the sheet only, so they neither mark the material dirty nor survive
// BuildProperties.
void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& matrix)
{
    GetProperties().SetMatrix(name, matrix);
}

bool Material::HasProperty(FastPropertyName name)
{
    return GetProperties().HasProperty(name);
}

// ---- Drawing ----

bool Material::SetPass(int pass)
{
    // Recorded before the shader is tried, so the current material and pass change even if the
    // pass fails or the default shader stands in.
    gCurrentMaterial = this;
    gCurrentPassIndex = pass;
    if (Shader* shader = ResolveShader())
    {
        // The shader needs this sheet before its SetPass runs, as the pass draws with the active
        // properties.
        shader->SetActiveProperties(&GetProperties());
        return shader->SetPass(pass);
    }
    // Without its shader the material shows nothing of its own values.
    return Shader::GetDefaultShader()->SetPass(pass);
}

// Draws with another shader but this material's values. A null shader returns false, though the
// material and pass are already recorded as current.
bool Material::SetPassWithShader(int pass, Shader* shader)
{
    gCurrentMaterial = this;
    gCurrentPassIndex = pass;
    if (shader == nullptr)
        return false;
    shader->SetActiveProperties(&GetProperties());
    return shader->SetPass(pass);
}

void Material::NotifyBecameVisible()
{
    GetShader()->NotifyBecameVisible();
}

void Material::NotifyBecameInvisible()
{
    GetShader()->NotifyBecameInvisible();
}

// Blends into this material's sheet only; saved values are untouched. The factor is clamped, so
// 1.5 acts as 1 and -0.2 as 0.
void Material::LerpFrom(Material& a, Material& b, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    GetProperties().LerpFrom(a.GetProperties(), b.GetProperties(), t);
}

void Material::CopyPropertiesFrom(Material& other)
{
    // Copied before the old sheet is dropped, so that passing the material itself still works. The
    // saved properties do not change, and a rebuild brings their values back.
    auto* copy = new Lumacraft::PropertySheet(other.GetProperties());
    DropRuntimeSheet();
    m_Properties.reset(copy);
}

// ---- Creation ----

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    auto* material = static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material));
    material->SetHideFlags(hideFlags);
    // A null shader (left open by the callers' contract) makes a material of the default shader.
    if (shader != nullptr)
    {
        material->m_Name = shader->GetName();
        material->m_Shader = PPtr<Shader>(shader);
        material->m_SavedProperties.AddNewProperties(shader->GetDefaultProperties());
    }
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialCopy(const Material& source, int hideFlags)
{
    auto* material = static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material));
    material->SetHideFlags(hideFlags);
    material->m_Name = source.m_Name;
    material->m_Shader = source.m_Shader;
    // Takes the source's saved values, not its sheet, so matrices and other sheet-only values are
    // not carried over.
    material->m_SavedProperties.AddNewProperties(source.m_SavedProperties);
    material->BuildProperties();
    return material;
}

// Makes a new shader object on each call, with the same hide flags as the material. The material
// only refers to it, and its destructor does not delete it.
Material* Material::CreateMaterialFromShaderText(const std::string& text, int hideFlags)
{
    auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
    shader->SetHideFlags(hideFlags);
    shader->SetScriptText(text);
    return CreateMaterial(shader, hideFlags);
}

// Returns the material itself when it already belongs to the owner, otherwise a copy marked with
// the owner's ID. With an owner of ID 42, a material marked 0 yields a copy marked 42, and passing
// that copy back returns it unchanged. A null owner counts as ID 0; a null material becomes the
// built-in diffuse one, or the default material if that is unavailable.
Material* Material::GetInstantiatedMaterial(Material* material, Object* owner)
{
    if (material == nullptr)
        material = GetBuiltinResources().GetResource<Material>("Default-Diffuse.mat", 15);
    if (material == nullptr)
        material = GetDefaultMaterial();
    const SInt32 ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (material->m_OwnerInstanceID == ownerID)
        return material;

    auto* instance = static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material));
    instance->m_Name = material->m_Name + " (Instance)";
    instance->m_Shader = material->m_Shader;
    instance->m_OwnerInstanceID = ownerID;
    // Copying the sheet, unlike CreateMaterialCopy, keeps values that exist only there.
    if (material->m_Properties)
        instance->m_Properties.reset(new Lumacraft::PropertySheet(*material->m_Properties));
    instance->m_SavedProperties = material->m_SavedProperties;
    if (Shader* shader = instance->ResolveShader())
    {
        // BuildProperties links the instance to the shader itself, so the explicit AddMaterial is
        // needed only when the sheet was copied.
        if (!instance->m_Properties)
            instance->BuildProperties();
        else
            shader->AddMaterial(*instance, instance->m_ShaderNode);
    }
    return instance;
}

Material* Material::GetDefaultMaterial()
{
    if (gDefaultMaterial == nullptr)
    {
        gDefaultMaterial = static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material));
        gDefaultMaterial->SetHideFlags(13);
    }
    return gDefaultMaterial;
}

Material* Material::GetCurrentMaterial()
{
    return gCurrentMaterial;
}

// Keeps the last pass set, even after that material is destroyed, so it means something only while
// GetCurrentMaterial is not null.
int Material::GetCurrentPassIndex()
{
    return gCurrentPassIndex;
}
} // namespace Zorva
