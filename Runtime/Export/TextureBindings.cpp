// Handlers of ZorvaEngine.Texture, Texture2D, Cubemap, RenderTexture and MovieTexture.
// Declarations and registration are generated from Runtime/Export/InternalCalls.txt.
#include <limits>
#include <vector>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureImageLoad.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{

// The handlers below dereference what these four helpers return without testing it. They rely on
// ResolveWrapperAs not coming back with null for a wrapper that has no native object of the asked
// type. Where null is a legal argument, the handlers use ResolveManagedWrapperOrNull instead.
Texture* TextureOf(MonoObject* self)
{
    return ResolveWrapperAs<Texture>(self);
}
Texture2D* Tex2D(MonoObject* self)
{
    return ResolveWrapperAs<Texture2D>(self);
}
RenderTexture* RT(MonoObject* self)
{
    return ResolveWrapperAs<RenderTexture>(self);
}
MovieTexture* Movie(MonoObject* self)
{
    return ResolveWrapperAs<MovieTexture>(self);
}

// Render-texture depth: bits to depth format and back.
int DepthBitsToFormat(int bits)
{
    // Zero or negative bits give 0, 1 to 16 give 1, and anything larger gives 2. So 24 and 32 both
    // become 2, and 8 becomes 1 just like 16.
    return bits <= 0 ? 0 : (bits <= 16 ? 1 : 2);
}
} // namespace

// ---- Texture ----

int Texture_get_masterTextureLimit()
{
    // No wrapper comes in here or in the next three handlers: the limit and the anisotropic mode
    // are static settings of Texture, not state of one texture.
    return Texture::GetMasterTextureLimit();
}
void Texture_set_masterTextureLimit(int value)
{
    Texture::SetMasterTextureLimit(value);
}
int Texture_get_anisotropicFiltering()
{
    return Texture::GetAnisotropicFilteringMode();
}
void Texture_set_anisotropicFiltering(int value)
{
    Texture::SetAnisotropicFilteringMode(value);
}
int Texture_get_filterMode(MonoObject* self)
{
    return TextureOf(self)->GetFilterMode();
}
void Texture_set_filterMode(MonoObject* self, int value)
{
    TextureOf(self)->SetFilterMode(value);
}
int Texture_get_wrapMode(MonoObject* self)
{
    return TextureOf(self)->GetWrapMode();
}
void Texture_set_wrapMode(MonoObject* self, int value)
{
    TextureOf(self)->SetWrapMode(value);
}
int Texture_get_anisoLevel(MonoObject* self)
{
    return TextureOf(self)->GetAnisoLevel();
}
void Texture_set_anisoLevel(MonoObject* self, int value)
{
    TextureOf(self)->SetAnisoLevel(value);
}
float Texture_get_mipMapBias(MonoObject* self)
{
    return TextureOf(self)->GetMipMapBias();
}
void Texture_set_mipMapBias(MonoObject* self, float value)
{
    TextureOf(self)->SetMipMapBias(value);
}
int Texture_Internal_GetWidth(MonoObject* self)
{
    return TextureOf(self)->GetDataWidth();
}
int Texture_Internal_GetHeight(MonoObject* self)
{
    return TextureOf(self)->GetDataHeight();
}

// ---- Texture2D ----

int Texture2D_get_mipmapCount(MonoObject* self)
{
    return Tex2D(self)->CountMipmaps();
}
int Texture2D_get_format(MonoObject* self)
{
    return Tex2D(self)->GetTextureFormat();
}

void Texture2D_Internal_Create(MonoObject* mono, int width, int height, int format, ScriptingBool mipmap)
{
    // The cast folds two tests into one: a negative format turns into a huge unsigned number, -1
    // into 4294967295, and is refused together with those above 9. Nothing has been allocated yet,
    // so this raise has nothing to free.
    if ((unsigned)format > 9u)
        RaiseZorvaException("Failed to create texture (can't create with compressed format).");
    Texture2D* texture = new Texture2D();
    // The last argument is 1 for a flat texture, where Cubemap_Internal_Create passes 6.
    if (!texture->InitTexture(width, height, format, mipmap != 0, 1))
    {
        // Deleted before the raise, because the code counts on the raise not returning: otherwise
        // the bind below would get a deleted texture. The wrapper has not been bound at this
        // point, so it never points at the failed object.
        UnpersistAndDeleteObject(texture);
        RaiseZorvaException("Failed to create texture because of invalid parameters.");
    }
    // Binding comes last, so the managed object gets only a texture whose InitTexture succeeded.
    BindWrapperToObject(mono, texture);
}

void Texture2D_SetPixel(MonoObject* self, int x, int y, ColorRGBA color)
{
    Tex2D(self)->SetPixel(0, x, y, color);
}
ColorRGBA Texture2D_GetPixel(MonoObject* self, int x, int y)
{
    return Tex2D(self)->GetPixel(0, x, y);
}
ColorRGBA Texture2D_GetPixelBilinear(MonoObject* self, float u, float v)
{
    return Tex2D(self)->GetPixelBilinear(0, u, v);
}

void Texture2D_SetPixels(MonoObject* self, int x, int y, int blockWidth, int blockHeight, MonoArray* colors,
                         int miplevel)
{
    // The real element count travels with the block size, which gives SetPixels what it needs to
    // compare the two; this handler does not compare them itself.
    const int count = GetManagedArrayLengthOrZero(colors);
    Texture2D* texture = Tex2D(self);
    const ColorRGBA* first = static_cast<const ColorRGBA*>(GetValueArrayElements(colors, sizeof(ColorRGBA)));
    // An empty or null array is handed on as a null pointer with a count of zero, not as an
    // address with no elements behind it.
    texture->SetPixels(x, y, blockWidth, blockHeight, count > 0 ? first : nullptr, count, miplevel);
}

// JPEG, else PNG, else the placeholder picture: the texture always ends up with one.
ScriptingBool Texture2D_LoadImage(MonoObject* self, MonoArray* data)
{
    const int count = GetManagedArrayLengthOrZero(data);
    Texture2D* texture = Tex2D(self);
    // Null or empty data does not end the call early. It reaches the loader as a null pointer and
    // size zero, so the placeholder case is handled in one place.
    const UInt8* bytes = count > 0 ? static_cast<const UInt8*>(GetValueArrayElements(data, 1)) : nullptr;
    LoadImageIntoTexture(*texture, bytes, (size_t)count, GetScriptPictureLimits());
    // The result says nothing about whether the bytes could be decoded; a script gets 1 for the
    // placeholder as well.
    return 1;
}

// The array is made from the script's block size before anything else: a negative size or
// a product past what an array can hold is refused instead of reaching the allocator.
MonoArray* Texture2D_GetPixels(MonoObject* self, int x, int y, int blockWidth, int blockHeight, int miplevel)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* colorClass = manager != nullptr ? manager->GetCommonClasses().color : nullptr;
    // Multiplied in 64 bits, since two ints can overflow 32: 65536 by 65536 is 4294967296, which
    // would wrap to 0 and slip through the test below.
    const long long count = (long long)blockWidth * (long long)blockHeight;
    // The limit is in pixels, so that the size in bytes still fits an int. With a 16-byte colour
    // it is 134217727: a block of 11585 by 11585 (134212225) passes and 11586 by 11586 (134235396)
    // does not. Zero passes too and yields an empty array.
    if (blockWidth < 0 || blockHeight < 0 || count > std::numeric_limits<int>::max() / (long long)sizeof(ColorRGBA))
    {
        ReportLogEntry("Width and height must be positive", 0, kGraphicsFile, __LINE__, kLogError);
        // Called for its check alone, with the result dropped: a wrapper without a texture is
        // caught on this path as on the normal one, before the empty array goes back.
        Tex2D(self);
        return CreateValueArray(colorClass, nullptr, 0, sizeof(ColorRGBA));
    }
    // Without a colour class there is nothing to make an array of, and the script gets null.
    MonoArray* array =
        colorClass != nullptr ? mono_array_new(mono_domain_get(), colorClass, (uintptr_t)count) : nullptr;
    // Resolved after the allocation, which may run the garbage collector, so no native pointer is
    // held across it. It is resolved even for an empty block, so a wrapper without a texture is
    // still noticed.
    Texture2D* texture = Tex2D(self);
    if (array != nullptr && count > 0)
        texture->GetPixels(x, y, blockWidth, blockHeight, miplevel,
                           static_cast<ColorRGBA*>(GetValueArrayElements(array, sizeof(ColorRGBA))));
    return array;
}

void Texture2D_Apply(MonoObject* self, ScriptingBool updateMipmaps)
{
    Texture2D* texture = Tex2D(self);
    // The bound 9 is the same one Texture2D_Internal_Create uses to turn away compressed formats.
    // A texture of format 10 therefore keeps its mipmaps even when the script asks for new ones.
    if (texture->GetTextureFormat() <= 9 && updateMipmaps != 0)
        texture->Apply();
    else
        texture->ApplyKeepMipMaps();
}

ScriptingBool Texture2D_Resize(MonoObject* self, int width, int height, int format, ScriptingBool hasMipMap)
{
    return ToScriptingBool(Tex2D(self)->Resize(width, height, format, hasMipMap != 0));
}

ScriptingBool Texture2D_Internal_ResizeWH(MonoObject* self, int width, int height)
{
    return ToScriptingBool(Tex2D(self)->ResizeKeepFormat(width, height));
}

MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int padding, int maximumAtlasSize)
{
    const int n = GetManagedArrayLengthOrZero(textures);
    // Resolved before the vectors are built, so a raise for a missing atlas leaves no list to
    // clean up.
    Texture2D* atlas = Tex2D(self);
    MonoManager* manager = GetMonoManagerPtr();
    // Tested before packing: without the manager the rectangles could not be returned, and the
    // atlas is then left as it was.
    if (manager == nullptr)
        return nullptr;
    // Slots start as null and keep their positions, so list entry i matches entry i of the
    // script's array. An entry that is null or another kind of object stays in the list as null
    // instead of moving the later ones up.
    std::vector<Texture2D*> list((size_t)n, nullptr);
    for (int i = 0; i < n; i++)
        list[(size_t)i] = dynamic_object_cast<Texture2D>(GetObjectArrayElement(textures, i));
    std::vector<Rectf> rects;
    // Failure is told by a null result, not by an empty array.
    if (!Texture2D::PackTextures(*atlas, list, padding, maximumAtlasSize, rects))
        return nullptr;
    return CreateValueArray(manager->GetCommonClasses().rect, rects.data(), rects.size(), sizeof(Rectf));
}

void Texture2D_ReadPixels(MonoObject* self, Rectf source, int destX, int destY, ScriptingBool recalculateMipMaps)
{
    // The casts cut fractions off towards zero, one value at a time: x 10.9 becomes 10 and width
    // 20.9 becomes 20, so the right edge is 30 although the sum of the floats is 31.8.
    Tex2D(self)->ReadPixels(0, (int)source.x, (int)source.y, (int)source.width, (int)source.height, destX, destY, false,
                            recalculateMipMaps != 0);
}

MonoArray* Texture2D_EncodeToPNG(MonoObject* tex)
{
    // Uses the lookup that may give null, so a missing texture ends in a log entry and a null
    // result, not in a raise.
    Texture2D* texture = dynamic_object_cast<Texture2D>(ResolveManagedWrapperOrNull(tex));
    if (texture == nullptr)
    {
        ReportLogEntry("EncodeToPNG failed: texture is null", 0, kGraphicsFile, __LINE__, kLogError);
        return nullptr;
    }
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    std::vector<UInt8> bytes;
    if (!texture->EncodeToPNG(bytes))
        return nullptr;
    return CreateValueArray(manager->GetCommonClasses().systemByte, bytes.data(), bytes.size(), 1);
}

// ---- Cubemap ----

namespace
{
// The same contract as the helpers at the top: the Cubemap handlers use the result without a null
// test.
Cubemap* Cube(MonoObject* self)
{
    return ResolveWrapperAs<Cubemap>(self);
}
} // namespace

void Cubemap_SetPixel(MonoObject* self, int face, int x, int y, ColorRGBA color)
{
    Cube(self)->SetPixel(face, x, y, color);
}

ColorRGBA Cubemap_GetPixel(MonoObject* self, int face, int x, int y)
{
    return Cube(self)->GetPixel(face, x, y);
}

void Cubemap_Apply(MonoObject* self, ScriptingBool updateMipmaps)
{
    // Here the flag alone decides; there is no test of the format as in Texture2D_Apply.
    if (updateMipmaps != 0)
        Cube(self)->Apply();
    else
        Cube(self)->ApplyKeepMipMaps();
}

int Cubemap_get_format(MonoObject* self)
{
    return Cube(self)->GetTextureFormat();
}

void Cubemap_Internal_Create(MonoObject* mono, int size, int format, ScriptingBool mipmap)
{
    Cubemap* cubemap = new Cubemap();
    // One size serves as width and height, as cube faces are square, and 6 is the number of faces.
    // The format is not tested beforehand, so a refusal by InitTexture for whatever reason ends in
    // the one message below.
    if (!cubemap->InitTexture(size, size, format, mipmap != 0, 6))
    {
        // The same order as for Texture2D: delete, then raise, and bind only on success.
        UnpersistAndDeleteObject(cubemap);
        RaiseZorvaException("Failed to create texture because of invalid parameters.");
    }
    BindWrapperToObject(mono, cubemap);
}

// ---- RenderTexture ----

int RenderTexture_Internal_GetWidth(MonoObject* mono)
{
    return RT(mono)->GetWidth();
}
void RenderTexture_Internal_SetWidth(MonoObject* mono, int width)
{
    RT(mono)->SetWidth(width);
}
int RenderTexture_Internal_GetHeight(MonoObject* mono)
{
    return RT(mono)->GetHeight();
}
void RenderTexture_Internal_SetHeight(MonoObject* mono, int width)
{
    RT(mono)->SetHeight(width);
}

int RenderTexture_get_depth(MonoObject* self)
{
    // The way back from DepthBitsToFormat, which does not restore the exact number: a script that
    // sets 32 reads 24, and one that sets 8 reads 16.
    static const int kBits[] = {0, 16, 24};
    const int format = RT(self)->GetDepthFormat();
    // A format outside the table reads as 0 bits instead of indexing past its end.
    return format >= 0 && format <= 2 ? kBits[format] : 0;
}

void RenderTexture_set_depth(MonoObject* self, int value)
{
    RT(self)->SetDepthFormat(DepthBitsToFormat(value));
}
ScriptingBool RenderTexture_get_isPowerOfTwo(MonoObject* self)
{
    return ToScriptingBool(RT(self)->GetIsPowerOfTwo());
}
void RenderTexture_set_isPowerOfTwo(MonoObject* self, ScriptingBool v)
{
    RT(self)->SetIsPowerOfTwo(v != 0);
}
ScriptingBool RenderTexture_get_useMipMap(MonoObject* self)
{
    return ToScriptingBool(RT(self)->GetMipMap());
}
void RenderTexture_set_useMipMap(MonoObject* self, ScriptingBool v)
{
    RT(self)->SetMipMap(v != 0);
}
ScriptingBool RenderTexture_get_isCubemap(MonoObject* self)
{
    return ToScriptingBool(RT(self)->GetIsCubemap());
}
void RenderTexture_set_isCubemap(MonoObject* self, ScriptingBool v)
{
    RT(self)->SetIsCubemap(v != 0);
}
MonoObject* RenderTexture_get_active()
{
    return WrapOrNull(RenderTexture::GetActive());
}

void RenderTexture_set_active(MonoObject* value)
{
    // A null from the script is legal here and goes on as a null texture; an object that is no
    // RenderTexture ends up the same way.
    RenderTexture::SetActive(dynamic_object_cast<RenderTexture>(ResolveManagedWrapperOrNull(value)), -1);
}

void RenderTexture_set_enabled(ScriptingBool value)
{
    RenderTexture::SetEnabled(value != 0);
}

void RenderTexture_Internal_CreateRenderTexture(MonoObject* rt)
{
    // Unlike the other kinds there is no InitTexture step that could fail. Size and depth arrive
    // through their setters, and RenderTexture_Create is a separate call.
    BindWrapperToObject(rt, new RenderTexture());
}

MonoObject* RenderTexture_GetTemporary(int width, int height, int depthBuffer)
{
    // The depth goes through the same conversion as the depth property, so 24 and 32 ask for the
    // same format. The buffer is handed back through RenderTexture_ReleaseTemporary.
    return WrapOrNull(RenderBufferManager::GetTempBuffer(width, height, DepthBitsToFormat(depthBuffer), 0, false));
}

void RenderTexture_ReleaseTemporary(MonoObject* temp)
{
    RenderBufferManager::ReleaseTempBuffer(dynamic_object_cast<RenderTexture>(ResolveManagedWrapperOrNull(temp)));
}

ScriptingBool RenderTexture_Create(MonoObject* self)
{
    return ToScriptingBool(RT(self)->Create());
}
void RenderTexture_Release(MonoObject* self)
{
    RT(self)->Release();
}
ScriptingBool RenderTexture_IsCreated(MonoObject* self)
{
    return ToScriptingBool(RT(self)->IsCreated());
}

// Binds the render texture to a global shader texture property, which shaders read after a
// material's own properties.
void RenderTexture_SetGlobalShaderProperty(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // Resolved before the sheet is looked up, so a wrapper without a texture is noticed even when
    // there is no sheet to write to.
    RenderTexture* texture = RT(self);
    if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
        sheet->SetTexture(name, texture);
}

void RenderTexture_SetBorderColor(MonoObject* self, ColorRGBA color)
{
    RenderTexture* texture = RT(self);
    const float border[4] = {color.r, color.g, color.b, color.a};
    // Without a device the call does nothing, but the texture has been resolved by then.
    if (GfxDevice* device = GetGfxDevice())
        device->SetTextureBorderClamp(texture->GetTextureID(), texture->GetDimension(), border);
}

void RenderTexture_Internal_GetTexelOffset(MonoObject* tex, Vector2f* output)
{
    GfxDevice* device = GetGfxDevice();
    // Where no half-texel shift is needed the answer is zero for any texture, so the wrapper is
    // not even resolved on this path.
    if (device == nullptr || !device->m_UsesHalfTexelOffset)
    {
        if (output != nullptr)
            *output = Vector2f(0.0f, 0.0f);
        return;
    }
    const Vector2f& texel = RT(tex)->GetTexelSize();
    // Half a texel in each direction: a texel size of 0.0078125, which is 1/128, gives an offset
    // of 0.00390625.
    if (output != nullptr)
        *output = Vector2f(texel.x * 0.5f, texel.y * 0.5f);
}

// ---- MovieTexture ----

ScriptingBool MovieTexture_get_loop(MonoObject* self)
{
    return ToScriptingBool(Movie(self)->GetLoop());
}
void MovieTexture_set_loop(MonoObject* self, ScriptingBool value)
{
    Movie(self)->SetLoop(value != 0);
}
ScriptingBool MovieTexture_get_isPlaying(MonoObject* self)
{
    return ToScriptingBool(Movie(self)->IsPlaying());
}
ScriptingBool MovieTexture_get_isReadyToPlay(MonoObject* self)
{
    return ToScriptingBool(Movie(self)->IsReadyToPlay());
}
MonoObject* MovieTexture_get_audioClip(MonoObject* self)
{
    // The movie keeps its clip as an instance ID, not as a pointer, so the clip is looked up on
    // each call and the script gets null when no object is found.
    return WrapOrNull(InstanceIDToObject(Movie(self)->GetAudioClipID()));
}
void MovieTexture_Play(MonoObject* self)
{
    Movie(self)->Play();
}
void MovieTexture_Stop(MonoObject* self)
{
    Movie(self)->Stop();
}
void MovieTexture_Pause(MonoObject* self)
{
    Movie(self)->Pause();
}
