/*
 * Binds one shader texture property to a device texture unit and supplies a fallback when nothing
 * is assigned. The setters record state; Apply resolves it and sends texture, matrix and mip bias
 * to the device. The fallback has two steps: SetTexture looks up the named texture property in
 * global sheet 0, and Apply then takes the built-in texture of the declared dimension. A default
 * name must therefore be set before SetTexture is called with device name 0.
 */
#include "Runtime/Shaders/TexEnv.h"

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/PropertySheet.h"

namespace
{
// Indexed by dimension, 0 to 6. The setter accepts just the dimensions above 1D up to rectangle,
// so the slots for none, 1D and any stay 0.
TextureID gDefaultTextures[7] = {};

Matrix4x4f IdentityMatrix()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}
} // namespace

namespace Lumacraft
{
namespace
{
int FindDefaultTextureDimension(int propertyID)
{
    PropertySheet* sheet = GetGlobalPropertySheet(0);
    FastPropertyName name;
    name.index = propertyID;
    TexEnv* env = sheet != nullptr ? sheet->FindTexEnv(name) : nullptr;
    // A missing sheet, a missing property and a property without a dimension all fall back to 2D.
    return env != nullptr && env->GetDimension() != kTexDimNone ? env->GetDimension() : kTexDim2D;
}
} // namespace
} // namespace Lumacraft

TextureID GetDefaultTextureForDimension(int dimension)
{
    // "Any" has to become 2D before the range test, which would otherwise answer 0 for it.
    if (dimension == kTexDimAny)
        dimension = kTexDim2D;
    if (dimension <= kTexDim1D || dimension > kTexDimRect)
        return 0;
    return gDefaultTextures[dimension];
}

void SetDefaultTextureForDimension(int dimension, TextureID texture)
{
    if (dimension > kTexDim1D && dimension <= kTexDimRect)
        gDefaultTextures[dimension] = texture;
}

namespace Lumacraft
{
TexEnv::TexEnv()
    : m_Dimension(kTexDimNone), m_DeclaredDimension(kTexDimAny), m_Texture(0), m_DeviceTexture(0),
      m_TextureLink(static_cast<TextureUser*>(this)), m_ExpectLinked(false), m_TexelScale(1.0f, 1.0f),
      m_MipBias(0.0f), m_MatrixName(-1), m_Matrix(IdentityMatrix()), m_MatrixIsIdentity(true), m_TexGen(0),
      m_DefaultTextureName(-1)
{
}

// The link node is built anew for this object, since a copied node would claim the source's place
// in the list. If the source holds a destroyed texture, m_ExpectLinked comes over set while the
// link stays out, so the copy reports the loss too.
TexEnv::TexEnv(const TexEnv& other)
    : TextureUser(), m_Dimension(other.m_Dimension), m_DeclaredDimension(other.m_DeclaredDimension),
      m_Texture(other.m_Texture), m_DeviceTexture(other.m_DeviceTexture),
      m_TextureLink(static_cast<TextureUser*>(this)), m_ExpectLinked(other.m_ExpectLinked),
      m_TexelScale(other.m_TexelScale), m_MipBias(other.m_MipBias), m_MatrixName(other.m_MatrixName),
      m_Matrix(other.m_Matrix), m_MatrixIsIdentity(other.m_MatrixIsIdentity), m_TexGen(other.m_TexGen),
      m_DefaultTextureName(other.m_DefaultTextureName)
{
    if (other.m_TextureLink.IsInList())
        m_TextureLink.InsertAfter(const_cast<IntrusiveListNode&>(other.m_TextureLink));
}

void TexEnv::Reset()
{
    m_TextureLink.Unlink();
    m_ExpectLinked = false;
    m_Dimension = kTexDimNone;
    m_DeclaredDimension = kTexDimAny;
    m_Texture = 0;
    m_DeviceTexture = 0;
    m_TexelScale = Vector2f(1.0f, 1.0f);
    m_MipBias = 0.0f;
    m_MatrixName = -1;
    m_Matrix.SetIdentity();
    m_MatrixIsIdentity = true;
    m_TexGen = 0;
    m_DefaultTextureName = -1;
}

void TexEnv::SetTexture(SInt32 textureInstanceID, TextureID deviceTexture, int dimension)
{
    m_DeviceTexture = deviceTexture;
    m_Dimension = dimension;
    if (deviceTexture == 0)
    {
        // The named global texture stands in, bound as what it is (dimension 0 binds nothing).
        m_DeviceTexture = GetDefaultTextureID(m_DefaultTextureName);
        // A dimension given by the caller wins; just kTexDimNone is replaced by that of the global
        // texture.
        if (m_DeviceTexture != 0 && dimension == kTexDimNone)
            m_Dimension = FindDefaultTextureDimension(m_DefaultTextureName);
    }
    m_Texture = textureInstanceID;
    m_TexelScale = Vector2f(1.0f, 1.0f);
    // The old list is left before the early return below, so an environment without a texture
    // object neither receives the old texture's bias nor counts as holding a destroyed one.
    m_TextureLink.Unlink();
    m_ExpectLinked = false;
    if (textureInstanceID == 0)
        return;
    if (Texture* texture = dynamic_object_cast<Texture>(ResolveInstanceID(textureInstanceID)))
    {
        m_TexelScale = texture->GetTexelScale();
        m_MipBias = texture->GetMipMapBias();
        texture->AddUser(m_TextureLink);
        // An ID that does not resolve to a texture never gets here, so HoldsDestroyedTexture stays
        // false for it.
        m_ExpectLinked = true;
    }
}

void TexEnv::SetRawTexture(TextureID deviceTexture, float texelScaleX, float texelScaleY)
{
    m_DeviceTexture = deviceTexture;
    m_MipBias = 0.0f;
    m_TextureLink.Unlink();
    m_ExpectLinked = false;
    m_TexelScale = Vector2f(texelScaleX, texelScaleY);
}

void TexEnv::SetMatrix(const Matrix4x4f& matrix)
{
    m_Matrix = matrix;
    // Apply prefers a matrix name to m_Matrix, so the name has to go for the new matrix to take
    // effect.
    m_MatrixName = -1;
    m_MatrixIsIdentity = false;
}

void TexEnv::ClearMatrix()
{
    m_Matrix.SetIdentity();
    m_MatrixName = -1;
    m_MatrixIsIdentity = true;
}

void TexEnv::SetMatrixName(int propertyID)
{
    m_MatrixName = propertyID;
    m_MatrixIsIdentity = false;
}

void TexEnv::SetDefaultTextureName(const char* name)
{
    m_DefaultTextureName = FastPropertyName(name).index;
}

void TexEnv::Apply(int unit)
{
    // The texture went away under us (its list was emptied): its name must not stay bound.
    if (HoldsDestroyedTexture())
        SetTexture(0, 0, kTexDimNone);

    if (m_DeviceTexture == 0)
    {
        m_DeviceTexture = GetDefaultTextureForDimension(m_DeclaredDimension);
        // For a declared "none" the lookup above gives 0, and the unit is bound to texture 0 as
        // 2D.
        m_Dimension = m_DeclaredDimension == kTexDimNone || m_DeclaredDimension == kTexDimAny ? kTexDim2D
                                                                                            : m_DeclaredDimension;
    }
    GfxDevice& device = *GetGfxDevice();
    device.SetTexture(unit, m_DeviceTexture, m_Dimension);

    // This is a copy, so the texel scale is not multiplied into m_Matrix again at each Apply.
    Matrix4x4f matrix = m_MatrixName != -1 ? LookupMatrix(m_MatrixName) : m_Matrix;
    // NaN compares unequal, so it counts as a scale.
    if (!(m_TexelScale.x == 1.0f) || !(m_TexelScale.y == 1.0f))
    {
        // Scales the x and y rows, so the scale acts after the texture matrix and covers its
        // translation: with a scale of 0.5, an offset of 0.2 in matrix[12] becomes 0.1.
        for (int column = 0; column < 4; column++)
        {
            matrix[column * 4 + 0] *= m_TexelScale.x;
            matrix[column * 4 + 1] *= m_TexelScale.y;
        }
    }
    device.SetTextureMatrixAndTexGen(unit, m_TexGen, matrix.GetPtr());
    device.SetTextureLodBias(unit, m_MipBias);
}

TextureID GetDefaultTextureID(int propertyID)
{
    if (propertyID == -1)
        return 0;
    PropertySheet* sheet = GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return 0;
    FastPropertyName name;
    name.index = propertyID;
    TexEnv* env = sheet->FindTexEnv(name);
    // An environment may still store the device name of a destroyed texture, so that case answers
    // 0.
    return env != nullptr && !env->HoldsDestroyedTexture() ? env->GetDeviceTexture() : 0;
}

bool IsTexEnvSupported(int /*propertyID*/, int dimension)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    switch (dimension)
    {
        case kTexDimCube: return caps.hasCubeMaps;
        case kTexDimRect: return caps.hasRectangleTextures;
        case kTexDim3D: return caps.has3DTextures;
        default: return true;
    }
}

const char* GetTextureDimensionName(int dimension)
{
    static const char* const kNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "2D rectangle", "any"};
    return dimension >= 0 && dimension <= kTexDimAny ? kNames[dimension] : "unknown";
}
} // namespace Lumacraft
