// Handlers of ZorvaEngine.WWW (the Utils binding file), TextAsset and Gizmos. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
//
// The managed WWW holds one reference on its download, taken by InitWWW and given back by
// DestroyWWW (its finaliser, or Dispose); the wrapper's pointer is cleared then, so the
// reference goes back once. Data accessors touch the bytes only when the download is ready,
// read no further than its size, and wait for nothing but a local file's read to end.
#include <climits>
#include <cstring>
#include <string>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Network/WWWResults.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kUtilsFile = "Runtime/Export/Generated/Utils";

ManagedPointerWrapper* Fields(MonoObject* self)
{
    return reinterpret_cast<ManagedPointerWrapper*>(self);
}

// The download of a live managed WWW; a null or disposed one raises NullReferenceException.
WWW* Download(MonoObject* self)
{
    if (self == nullptr || Fields(self)->pointer == nullptr)
        RaiseNullException();
    return static_cast<WWW*>(Fields(self)->pointer);
}

// Sizes reach scripts as int; downloads are capped far below.
int ClampToInt(size_t size)
{
    return size > (size_t)INT_MAX ? INT_MAX : (int)size;
}

// The data as text: up to its first zero byte, never past its size.
MonoString* DataAsString(WWW& download)
{
    const ReadyBytes bytes(download);
    const char* data = reinterpret_cast<const char*>(bytes.Data());
    if (data == nullptr)
        return CStringToManaged("");
    return StringToManaged(std::string(data, strnlen(data, bytes.Size())));
}
} // namespace

// ---- ZorvaEngine.WWW ----

void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* iHeaders)
{
    if (self == nullptr)
        RaiseNullException();
    WWW* download;
    {
        WWWHeaders headers;
        const int headerCount = GetManagedArrayLengthOrZero(iHeaders);
        for (int i = 0; i + 1 < headerCount; i += 2)
            headers[ManagedStringToString(mono_array_get(iHeaders, MonoString*, i))] =
                ManagedStringToString(mono_array_get(iHeaders, MonoString*, i + 1));
        const std::string address = ManagedStringToString(url);
        if (postData != nullptr)
        {
            const int length = GetManagedArrayLength(postData);
            download = WWW::Create(address.c_str(), reinterpret_cast<const UInt8*>(mono_array_addr(postData, char, 0)),
                                   length, headers);
        }
        else
            download = WWW::Create(address.c_str(), nullptr, -1, headers);
    }
    download->Retain();
    // A second construction lets go of the first download.
    if (WWW* previous = static_cast<WWW*>(Fields(self)->pointer))
        previous->Release();
    Fields(self)->pointer = download;
}

void WWW_DestroyWWW(MonoObject* self)
{
    if (self == nullptr)
        return;
    WWW* download = static_cast<WWW*>(Fields(self)->pointer);
    Fields(self)->pointer = nullptr;
    if (download != nullptr)
        download->Release();
}

MonoString* WWW_get_data(MonoObject* self)
{
    WWW* download = Download(self);
    if (!download->IsReadyForLoading())
        return CStringToManaged("");
    return DataAsString(*download);
}

MonoArray* WWW_get_bytes(MonoObject* self)
{
    WWW* download = Download(self);
    if (!download->IsReadyForLoading())
        return CreateManagedArrayFromBuffer(nullptr, 0, mono_get_byte_class());
    const ReadyBytes bytes(*download);
    return CreateManagedArrayFromBuffer(bytes.Data(), ClampToInt(bytes.Size()), mono_get_byte_class());
}

MonoObject* WWW_get_texture(MonoObject* self)
{
    return ObjectToManaged(MakeDownloadTexture(*Download(self)));
}

void WWW_LoadImageIntoTexture(MonoObject* self, MonoObject* tex)
{
    WWW* download = Download(self);
    if (!download->IsReadyForLoading())
        return;
    LoadDownloadIntoTexture(*download, *ResolveWrapperAs<Texture2D>(tex));
}

MonoObject* WWW_get_audioClip(MonoObject* self)
{
    return ObjectToManaged(MakeDownloadStreamedClip(*Download(self)));
}

MonoObject* WWW_get_movie(MonoObject* self)
{
    return ObjectToManaged(MakeDownloadMovie(*Download(self)));
}

MonoObject* WWW_get_oggVorbis(MonoObject* self)
{
    AudioClip* clip = MakeDownloadOggVorbisClip(*Download(self));
    return clip != nullptr ? ObjectToManaged(clip) : nullptr;
}

MonoString* WWW_get_url(MonoObject* self)
{
    return CStringToManaged(Download(self)->GetURL());
}

ScriptingBool WWW_get_isDone(MonoObject* self)
{
    return Download(self)->IsDone() ? 1 : 0;
}

float WWW_get_progress(MonoObject* self)
{
    return Download(self)->GetProgress();
}

float WWW_get_uploadProgress(MonoObject* self)
{
    return Download(self)->GetUploadProgress();
}

MonoString* WWW_get_error(MonoObject* self)
{
    const char* error = Download(self)->GetError();
    return error != nullptr ? CStringToManaged(error) : nullptr;
}

int WWW_get_size(MonoObject* self)
{
    WWW* download = Download(self);
    return download->IsReadyForLoading() ? ClampToInt(ReadyBytes(*download).Size()) : 0;
}

MonoString* WWW_GetURL(MonoString* url)
{
    WWW* download;
    {
        const std::string address = ManagedStringToString(url);
        download = WWW::Create(address.c_str(), nullptr, -1, WWWHeaders());
    }
    download->Retain();
    MonoString* result = download->IsReadyForLoading() ? DataAsString(*download) : CStringToManaged("");
    download->Release();
    return result;
}

MonoObject* WWW_get_resourceFile(MonoObject* self)
{
    Download(self);
    ReportLogEntry("Resource files are only supported in the webplayer at this point", 0, kUtilsFile, 0, kLogError);
    return nullptr;
}

void WWW_LoadZorvaWeb(MonoObject* self)
{
    WWW* download = Download(self);
    if (!download->IsReadyForLoading())
        return;
    const std::string message = std::string("Requested loading zorva web file ") + download->GetURL() +
                                ". This will only be loaded in the web player.";
    ReportLogEntry(message.c_str(), 0, kUtilsFile, 0, kLogPlain);
}

// ---- ZorvaEngine.TextAsset ----

MonoString* TextAsset_get_text(MonoObject* self)
{
    return StringToManaged(ResolveWrapperAs<TextAsset>(self)->GetScript());
}

// ---- ZorvaEngine.Gizmos: drawn only by the editor ----

void Gizmos_DrawLine(Vector3f, Vector3f)
{
}
void Gizmos_DrawWireSphere(Vector3f, float)
{
}
void Gizmos_DrawSphere(Vector3f, float)
{
}
void Gizmos_DrawWireCube(Vector3f, Vector3f)
{
}
void Gizmos_DrawCube(Vector3f, Vector3f)
{
}
void Gizmos_DrawIcon(Vector3f, MonoString*)
{
}
void Gizmos_DrawGUITexture(Rectf, MonoObject*, int, int, int, int, MonoObject*)
{
}
void Gizmos_DrawFrustum(Vector3f, float, float, float, float)
{
}
ColorRGBA Gizmos_get_color()
{
    return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
}
void Gizmos_set_color(ColorRGBA)
{
}
Matrix4x4f Gizmos_get_matrix()
{
    return Matrix4x4f(Matrix4x4f::kIdentity);
}
void Gizmos_set_matrix(Matrix4x4f)
{
}
