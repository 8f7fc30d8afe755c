#pragma once
// Downloads for scripts and streamed media: one HTTP(S) request, or a read of a file inside
// the game's data folder, running in the background while the game goes on. Requests run at
// once on one thread, none waiting for another's data, up to a bound on open connections that
// leaves the player descriptors for everything else (one server gets at most half of them);
// local reads run on a thread of their own, never behind a request, a few at once and block
// by block in turn, so that a large file holds up no small one. Its data, progress, estimated
// time left and error can be read at any moment.
//
// A download is reference counted and ends through Release, never delete: the last
// release of a running download aborts the transfer and the worker frees the object when
// the transfer returns; of a finished one, frees it at once.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class MovieDataSource;

// Header name -> value, sent in name order.
typedef std::map<std::string, std::string> WWWHeaders;

// What every download is held to. Read when a download is created; later changes apply to
// later downloads.
struct WWWSettings
{
    // Gives up on a server that does not accept the connection in time.
    long connectTimeoutSeconds = 30;
    // Gives up on a transfer that moves fewer than lowSpeedLimit bytes per second for
    // lowSpeedTime seconds: a stalled server cannot keep a reader of the data waiting.
    long lowSpeedLimitBytesPerSecond = 1;
    long lowSpeedTimeSeconds = 60;
    // Redirects followed, to http and https only.
    long maxRedirects = 10;
    // A download that would grow beyond this fails (a local file larger than this at once,
    // before anything of it is read).
    size_t maxDownloadSize = size_t(1) << 30;
    // What all downloads not yet freed may hold together (finished ones keep their data until
    // freed; a failed one holds none): one that would take them past it fails and lets go of
    // its data, after the script runtime has collected once the downloads nobody can reach any
    // more. Two downloads at the size limit fit; endless ones cannot take the player's memory.
    size_t maxTotalDownloadSize = size_t(2) << 30;
    // Connections open at once for all downloads: the downloads past the bound wait their
    // turn, in order, and one server gets at most half of it, so that slow or stalled servers
    // always leave room for others. 0 takes an eighth of the soft limit on open descriptors,
    // between 8 and 512 (128 at the common limit of 1,024).
    size_t maxConnections = 0;
    // The text in parentheses of the user agent "ZorvaPlayer/2.0.2f2 (...)".
    std::string userAgentReference = "Linux x86_64";
    // "file://" URLs are read only inside this folder (compared by real path); empty means
    // the player's data folder.
    std::string localFileFolder;
};
WWWSettings& GetWWWSettings();

// What downloads reach above them: the script runtime, whose garbage collector alone frees the
// downloads that scripts dropped without disposing them.
#define ZORVA_DOWNLOAD_GARBAGE_SERVICES(ENTRY)                                                   \
    /* Collects the script runtime's garbage and waits, a bounded time, for the finalisers */    \
    /* it queued (those of dropped downloads let go of them). Called on the download threads, */ \
    /* never the main thread; does nothing without a running script runtime. */                  \
    ENTRY(void, collectGarbage, ())

struct DownloadGarbageServices
{
    ZORVA_DOWNLOAD_GARBAGE_SERVICES(ZORVA_SEAM_FIELD)
};
const DownloadGarbageServices& GetDownloadGarbageServices();
DownloadGarbageServices GetDefaultDownloadGarbageServices();
ZORVA_SEAM_DECLARE(DownloadGarbageServices)

class WWW
{
public:
    // Starts a download: post data (copied) of postLength bytes, or null and -1 for a GET.
    // The object has no reference yet: its creator retains it. A request that cannot be made
    // is done at once, with its reason as the error.
    static WWW* Create(const char* url, const UInt8* postData, int postLength, const WWWHeaders& headers);

    virtual void Retain() = 0;
    virtual void Release() = 0;
    // Waits for the transfer to end, then the data (a zero byte follows the data).
    virtual const UInt8* GetData() = 0;
    // The data so far; hold LockPartialData while reading it, as more may move it.
    virtual const UInt8* GetDataNoWait() = 0;
    // Waits for the transfer to end, then the size in bytes.
    virtual size_t GetSize() = 0;
    virtual size_t GetSizeNoWait() = 0;
    // Estimated seconds until done; 0 once done, infinite before the first byte.
    virtual float GetETA() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // The transfer ended (or the request was refused).
    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // The error text, or null while there is none.
    virtual const char* GetError() = 0;
    virtual const char* GetURL() = 0;
    // No resource files in the player.
    virtual void* GetResourceFile() = 0;
    // Whether the data may be used now: done without error, or a local file (which
    // GetData then waits for). Logs why not.
    virtual bool IsReadyForLoading() = 0;

protected:
    // Objects end through Release.
    ~WWW() = default;
};

// ETA of a download: remaining / (received / max(now - startTime, 0.1 s)), in float; infinite
// while nothing has arrived.
float ComputeDownloadETA(float totalBytes, float receivedBytes, double startTime);

// Calls continuation(target, userData) at the first poll after the download is done (polls
// every 0.2 s after Update and LateUpdate), then cleanup(userData). The wait holds a reference
// on the download until then. Without a delayed-call manager only the clean-up runs.
void WaitForDownload(WWW* download, DelayedCall* continuation, Object* target, void* userData,
                     CleanupUserData* cleanup);

// The download as the data source of a movie or a streamed clip; holds a reference on it.
std::shared_ptr<MovieDataSource> MakeWWWDataSource(WWW* download);

// Downloads created and not yet freed.
size_t GetLiveWWWCount();
