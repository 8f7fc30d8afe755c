#pragma once
// The run-time binding of one texture property: the texture it holds, the dimension the shader
// declared for it, the texture matrix and coordinate generation, and the global texture to use
// when nothing is assigned. A property sheet owns one per texture property; a declaration keeps
// one as the template of new sheets. While it refers to a texture it sits in that texture's
// user list, so the texture can push its mip bias to every environment that binds it.
// Main thread only.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/IntrusiveList.h"

namespace Lumacraft
{
class TexEnv : public TextureUser
{
public:
    TexEnv();
    // Copies every field; a copy of a linked environment joins the same texture's list right
    // after its source.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;
    virtual ~TexEnv() = default;

    // Back to the constructor values, out of the texture's list.
    void Reset();
    // Binds a texture object (0 none) under a device name (0: the default texture named by
    // this environment, from global sheet 0) with its dimension.
    void SetTexture(SInt32 textureInstanceID, TextureID deviceTexture, int dimension);
    // A bare device texture that belongs to no texture object (render surfaces).
    void SetRawTexture(TextureID deviceTexture, float texelScaleX, float texelScaleY);
    void SetMatrix(const Matrix4x4f& matrix);
    void ClearMatrix();
    // The texture matrix then follows this matrix property, looked up at apply time.
    void SetMatrixName(int propertyID);
    void SetTexGen(int mode) { m_TexGen = mode; }
    void SetDeclaredDimension(int dimension) { m_DeclaredDimension = dimension; }
    // The dimension a declaration gives its template environment, before any texture.
    void SetDimension(int dimension) { m_Dimension = dimension; }
    void SetDefaultTextureName(const char* name);
    void UpdateMipBias(const Texture& texture) { m_MipBias = texture.GetMipMapBias(); }

    // Binds to a texture unit of the global device: texture, matrix and coordinate
    // generation, mip bias.
    void Apply(int unit);

    int GetDimension() const { return m_Dimension; }
    int GetDeclaredDimension() const { return m_DeclaredDimension; }
    SInt32 GetTextureInstanceID() const { return m_Texture; }
    TextureID GetDeviceTexture() const { return m_DeviceTexture; }
    const Vector2f& GetTexelScale() const { return m_TexelScale; }
    float GetMipBias() const { return m_MipBias; }
    int GetMatrixName() const { return m_MatrixName; }
    Matrix4x4f& GetMatrix() { return m_Matrix; }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    bool IsMatrixIdentity() const { return m_MatrixIsIdentity; }
    void SetMatrixIsIdentity(bool identity) { m_MatrixIsIdentity = identity; }
    int GetTexGen() const { return m_TexGen; }
    int GetDefaultTextureName() const { return m_DefaultTextureName; }
    bool IsLinked() const { return m_TextureLink.IsInList(); }
    // The texture it was bound to has been destroyed since (its user list was emptied).
    bool HoldsDestroyedTexture() const { return m_ExpectLinked && !m_TextureLink.IsInList(); }
    // Nothing assigned: no texture object and no device name.
    bool HasNoTexture() const { return m_Texture == 0 && m_DeviceTexture == 0; }

    void SetTextureMipBias(float mipBias) override { m_MipBias = mipBias; }

private:
    int m_Dimension;
    int m_DeclaredDimension;
    SInt32 m_Texture;
    TextureID m_DeviceTexture;
    IntrusiveListNode m_TextureLink;
    // Set while the environment should be in a texture's list: the list is emptied when the
    // texture is destroyed, and the environment then lets go of the dead texture's name.
    bool m_ExpectLinked;
    Vector2f m_TexelScale;
    float m_MipBias;
    int m_MatrixName;
    Matrix4x4f m_Matrix;
    bool m_MatrixIsIdentity;
    int m_TexGen;
    int m_DefaultTextureName;
};

// The device texture of a texture property of global sheet 0, 0 when it has none.
TextureID GetDefaultTextureID(int propertyID);
// Whether the hardware can sample a texture of that dimension.
bool IsTexEnvSupported(int propertyID, int dimension);
// "NONE", "1D", "2D", "3D", "cubemap", "2D rectangle", "any"; "unknown" outside 0..6.
const char* GetTextureDimensionName(int dimension);
} // namespace Lumacraft

// The built-in default texture of a dimension (0 for none and 1D; the 2D one also for any). The
// built-in texture set-up registers them; until then they are 0.
TextureID GetDefaultTextureForDimension(int dimension);
void SetDefaultTextureForDimension(int dimension, TextureID texture);
