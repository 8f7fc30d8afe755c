#include "Runtime/Network/WWW.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Mutex.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/SeamDefaults.h"
#include "Runtime/Video/MovieSource.h"

namespace
{
const char* const kWWWSourceFile = "Runtime/Export/WWW";
const char* const kUserAgentPrefix = "ZorvaPlayer/2.0.2f2 (";
const size_t kErrorTextSize = 256;
// Local reads take turns a block each, so a small file waits for at most a block of each of the
// few other files open with it.
const size_t kLocalReadBlock = 256 * 1024;
const size_t kOpenLocalReads = 8;
// The bound on open connections when the settings leave it to the descriptor limit: an eighth
// of that (a transfer may hold a few descriptors while it connects), within these.
const size_t kFewestConnections = 8;
const size_t kMostConnections = 512;

std::atomic<size_t> s_LiveCount{0};

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The local path of a "file://" URL ("file:///p", "file://localhost/p"), percent-decoded;
// false for another host, a relative path or an encoded zero byte.
bool LocalPathOfFileURL(const std::string& url, std::string& path)
{
    std::string rest = url.substr(strlen("file://"));
    if (StartsWithNoCase(rest, "localhost/"))
        rest.erase(0, strlen("localhost"));
    if (rest.empty() || rest[0] != '/')
        return false;
    const size_t end = rest.find_first_of("?#");
    if (end != std::string::npos)
        rest.resize(end);
    path.clear();
    for (size_t i = 0; i < rest.size(); i++)
    {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0)
        {
            const char c = (char)(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            if (c == '\0')
                return false;
            path += c;
            i += 2;
        }
        else
            path += rest[i];
    }
    return true;
}

// The server a URL names, as "scheme://host:port" (the port the scheme's default when none is
// given); empty when the URL cannot be read (its transfer fails at once).
std::string ServerOfURL(const std::string& url)
{
    std::string server;
    CURLU* parsed = curl_url();
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    {
        server = std::string(scheme) + "://" + host + ":" + port;
        for (char& c : server)
            c = (char)tolower((unsigned char)c);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return server;
}

// How many connections may be open at once (see WWWSettings::maxConnections).
size_t ConnectionBound(size_t setting)
{
    if (setting > 0)
        return setting;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostConnections;
    return std::clamp((size_t)(limit.rlim_cur / 8), kFewestConnections, kMostConnections);
}

// Rounds halves away from zero, as the ETA's byte counts are.
float RoundBytes(double value)
{
    return std::round((float)value);
}

class WWWCurl;

// Starts a thread that nobody joins; false (with a log entry) when none could be started.
bool StartDetachedThread(void* (*main)(void*), void* argument)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, main, argument);
    pthread_attr_destroy(&attributes);
    if (result != 0)
        ErrorString(FormatToString("Creating a thread failed with error: %s", strerror(result)));
    return result == 0;
}

// Bytes held by all downloads not yet freed, against WWWSettings::maxTotalDownloadSize.
std::atomic<size_t> s_HeldBytes{0};

// Counts n more bytes held; false (and nothing counted) when that would pass the limit.
bool TakeFromTotal(size_t n, size_t limit)
{
    size_t held = s_HeldBytes.load(std::memory_order_relaxed);
    do
    {
        if (n > limit || held > limit - n)
            return false;
    } while (!s_HeldBytes.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
    return true;
}

void GiveBackToTotal(size_t n)
{
    s_HeldBytes.fetch_sub(n, std::memory_order_relaxed);
}

// Local reads run on a thread of their own, so that a read never waits for a network
// transfer: up to kOpenLocalReads files open at once, each read a block in turn, the others
// waiting in the order they were made. A large file holds up no small one, and the open files
// stay few. The thread ends when no read is left. Never destroyed: the thread may still be
// finishing at exit.
class LocalReadQueue
{
public:
    // Queues the read, starting the thread when none runs. False (and nothing queued) when
    // it could not be started.
    bool Add(WWWCurl* download);
    // Takes a read that has not started yet out of the queue; false once it has.
    bool Remove(WWWCurl* download);
    // On the thread: lets go of the data of the reads let go meanwhile, which nobody can read.
    void DropAbandonedData();

private:
    static void* ThreadMain(void* queue);
    void Run();
    // Moves waiting reads to the starting ones while fewer than kOpenLocalReads are open.
    // False when none is left: the thread then counts itself off under the same lock, so
    // that a waiting read always has a thread to come.
    bool TakeWaiting(std::vector<WWWCurl*>& starting);

    std::mutex m_Mutex;
    std::deque<WWWCurl*> m_Waiting;
    bool m_ThreadRunning = false;
    // The thread's own: the reads whose files are open.
    std::vector<WWWCurl*> m_Reading;
};

LocalReadQueue& GetLocalReadQueue()
{
    static LocalReadQueue* queue = new LocalReadQueue();
    return *queue;
}

// Every network transfer runs on one thread, through one libcurl multi handle: each moves as
// fast as its own server lets it, none waits for another however slow or endless that one
// is, and the threads do not grow with the number of downloads. Connections are bounded
// (WWWSettings::maxConnections), one server to half of the bound: the downloads past it wait
// here in order, outside libcurl (whose connect time-out would run while they wait), and
// begin as connections close; one server's waiting downloads hold up no other server's. The
// thread ends when no transfer is left and starts again with the next. Never destroyed: the
// thread may still be finishing at exit.
class TransferLoop
{
public:
    // Hands the download over; false (and nothing handed over) when no thread could be started.
    bool Add(WWWCurl* download);
    // Makes the thread look at its transfers now: one has been let go.
    void Wake();
    // On the thread: lets go of the data of the transfers let go meanwhile, which nobody can
    // read, before their transfers end.
    void DropAbandonedData();

private:
    static void* ThreadMain(void* loop);
    void Run();
    // Begins the waiting downloads that the bounds let in, in order; ends those let go.
    void Admit();
    void Begin(WWWCurl* download);
    // Ends the active transfer at that index.
    void End(size_t index, CURLcode result);

    std::mutex m_Mutex;
    // Under the mutex: downloads handed over and not yet seen by the thread; whether the
    // thread runs.
    std::vector<WWWCurl*> m_Added;
    bool m_ThreadRunning = false;
    // Made once under the mutex; used by the thread (and woken from any).
    CURLM* m_Multi = nullptr;
    // The thread's own: downloads waiting for a connection, in order; the downloads whose
    // transfers are in the multi handle; their count per server; the size of libcurl's
    // connection cache, kept to the bound so that idle connections count within it.
    std::deque<WWWCurl*> m_Waiting;
    std::vector<WWWCurl*> m_Active;
    std::map<std::string, size_t> m_PerServer;
    size_t m_CacheSize = 0;
};

TransferLoop& GetTransferLoop()
{
    static TransferLoop* loop = new TransferLoop();
    return *loop;
}

class WWWCurl final : public WWW
{
public:
    WWWCurl();

    void Start(const char* url, const UInt8* postData, int postLength, const WWWHeaders& headers);

    void Retain() override;
    void Release() override;
    const UInt8* GetData() override;
    const UInt8* GetDataNoWait() override { return m_Data; }
    size_t GetSize() override;
    size_t GetSizeNoWait() override { return m_Received.load(std::memory_order_acquire); }
    float GetETA() override;
    void LockPartialData() override { m_DataMutex.Lock(); }
    void UnlockPartialData() override { m_DataMutex.Unlock(); }
    bool IsDone() override { return !m_Running.load(std::memory_order_acquire); }
    float GetProgress() override { return m_Progress.load(std::memory_order_relaxed); }
    float GetUploadProgress() override { return m_UploadProgress.load(std::memory_order_relaxed); }
    const char* GetError() override;
    const char* GetURL() override { return m_URL.c_str(); }
    void* GetResourceFile() override { return nullptr; }
    bool IsReadyForLoading() override;

private:
    ~WWWCurl();
    void Reject(const char* message);
    friend class LocalReadQueue;
    friend class TransferLoop;
    // The end of the transfer or read: its result and error text, then done (and freed when
    // it was let go meanwhile). A download that failed lets go of its data.
    void Finish(int result);
    void WaitUntilDone();
    // On the transfer thread: the libcurl transfer of this download, or null (with its error
    // text) when none could be made.
    CURL* MakeTransfer();
    // On the local read thread: opens the file; false when the read has ended already (let
    // go, refused, or larger than the limit), true when its blocks are to be read.
    bool OpenLocalRead();
    // Reads the next block into the buffer of kLocalReadBlock bytes; true once the read has
    // ended (and finished).
    bool ReadLocalBlock(char* block);
    void EndLocalRead(int result);
    void BuildHeaderList();
    bool Append(const char* bytes, size_t n);
    // Takes n bytes from the downloads' total; when they do not fit, first lets the script
    // runtime collect the downloads nobody can reach (once per download). False when they
    // still do not fit, or the download was let go meanwhile.
    bool TakeRoom(size_t n);
    // A download past the downloads' total, or failed, lets go of what it holds.
    void DropData();
    static size_t WriteCallback(char* bytes, size_t size, size_t count, void* self);
    static size_t HeaderCallback(char* bytes, size_t size, size_t count, void* self);
    static size_t ReadCallback(char* destination, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                                curl_off_t uploaded);
    void UpdateDownloadProgress(double total, double received);
    void SetErrorText(const std::string& text);

    RecursiveMutex m_DataMutex;
    size_t m_Capacity = 2;
    curl_slist* m_HeaderList = nullptr;
    std::atomic<size_t> m_Received{0};
    UInt8* m_Data = nullptr;
    char m_ErrorText[kErrorTextSize];
    std::atomic<bool> m_Abort{false};
    std::atomic<float> m_Progress{0.0f};
    std::atomic<float> m_UploadProgress{0.0f};
    std::atomic<double> m_ETA{std::numeric_limits<double>::infinity()};
    double m_StartTime = 0.0;
    // The worker measures elapsed time on its own steady clock (the real-time clock belongs
    // to the main thread).
    std::chrono::steady_clock::time_point m_SteadyStart;
    UInt8* m_PostData = nullptr;
    int m_PostLength = -1;
    size_t m_PostPosition = 0;
    WWWHeaders m_Headers;
    std::string m_URL;
    std::atomic<int> m_Result{0};
    int m_RefCount = 0;
    RecursiveMutex m_RefMutex;
    // Set from the start of a transfer or local read until its end; cleared under the
    // reference mutex, and waited on by the readers that wait.
    std::atomic<bool> m_Running{false};

    WWWSettings m_Settings;
    // A "file://" URL: read by the local read queue, not the transfer loop.
    bool m_Local = false;
    std::string m_LocalFolder;
    // The server of a network download, whose connections are counted against the bound.
    std::string m_Server;
    // The transfer thread's handle of this download's transfer while it runs.
    CURL* m_Transfer = nullptr;
    // Whether the headers of the response so far have ended (an empty line after them).
    bool m_HeadersEnded = false;
    // The local read thread's: the open file, its path and size.
    int m_LocalFile = -1;
    std::string m_LocalPath;
    double m_LocalTotal = 0.0;
    bool m_TooLarge = false;
    bool m_OverTotal = false;
    // The script runtime has collected once for room in the total.
    bool m_CollectedForRoom = false;
};

WWWCurl::WWWCurl()
{
    m_Data = static_cast<UInt8*>(calloc(m_Capacity, 1));
    m_ErrorText[0] = '\0';
    m_StartTime = GetRealtimeSinceStartup();
    m_SteadyStart = std::chrono::steady_clock::now();
    m_Settings = GetWWWSettings();
    s_LiveCount++;
}

WWWCurl::~WWWCurl()
{
    // Only ever destroyed when no transfer or read of it runs or waits (see Release and
    // Finish).
    GiveBackToTotal(m_Received.load(std::memory_order_relaxed));
    free(m_Data);
    free(m_PostData);
    curl_slist_free_all(m_HeaderList);
    s_LiveCount--;
}

void WWWCurl::Reject(const char* message)
{
    snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", message);
    m_Result = -1;
    m_Progress = 1.0f;
}

void WWWCurl::Start(const char* url, const UInt8* postData, int postLength, const WWWHeaders& headers)
{
    m_URL = url != nullptr ? url : "";
    if (postData == nullptr && postLength > 0)
        return Reject("Internal error when creating request. Post data is NULL but length is larger than 0");
    if (postLength < 0 && !headers.empty())
        return Reject("Error when creating request. GET request with custom headers is not supported.");
    if (postData != nullptr && postLength == 0)
        return Reject("Error when creating request. POST request with a zero-sized post buffer is not supported.");
    // A line break would end the header line and let the rest pose as headers or a body.
    for (const auto& header : headers)
        if (header.first.empty() || HasLineBreak(header.first) || HasLineBreak(header.second))
            return Reject("Error when creating request. Header names and values must not be empty or contain "
                          "line breaks.");

    m_Headers = headers;
    if (postData != nullptr && postLength >= 0)
    {
        m_PostData = static_cast<UInt8*>(malloc((size_t)postLength));
        if (m_PostData == nullptr)
            return Reject("Error when creating request. Out of memory for the post data.");
        memcpy(m_PostData, postData, (size_t)postLength);
        m_PostLength = postLength;
    }
    m_Local = StartsWithNoCase(m_URL, "file://");
    if (m_Local)
        m_LocalFolder = !m_Settings.localFileFolder.empty() ? m_Settings.localFileFolder : GetPlayerDataFolder();
    else
        m_Server = ServerOfURL(m_URL);
    m_Result = 0;
    m_Running = true;
    if (!(m_Local ? GetLocalReadQueue().Add(this) : GetTransferLoop().Add(this)))
    {
        m_Running = false;
        Reject("Error when creating request. No thread could be started for the download.");
    }
}

void WWWCurl::Finish(int result)
{
    char text[kErrorTextSize];
    if (m_TooLarge || result == CURLE_FILESIZE_EXCEEDED)
    {
        snprintf(text, sizeof(text), "The download is larger than the limit of %zu bytes", m_Settings.maxDownloadSize);
        SetErrorText(text);
    }
    else if (m_OverTotal)
    {
        snprintf(text, sizeof(text), "The downloads together would hold more than the limit of %zu bytes",
                 m_Settings.maxTotalDownloadSize);
        SetErrorText(text);
    }
    else if (result == CURLE_OUT_OF_MEMORY && !m_Local && !m_HeadersEnded)
    {
        // libcurl gives up on a header line longer than CURL_MAX_HTTP_HEADER as if it had run
        // out of memory; nothing else before the end of the headers takes that much. Reported
        // like the endless run of header lines that libcurl itself calls too large.
        snprintf(text, sizeof(text), "Too large response headers: a header line longer than %d bytes",
                 (int)CURL_MAX_HTTP_HEADER);
        SetErrorText(text);
    }
    else if (result != CURLE_OK && m_ErrorText[0] == '\0')
        SetErrorText(curl_easy_strerror((CURLcode)result));
    // Nothing can load the data of a download that failed: it no longer counts in the total.
    if (result != CURLE_OK)
        DropData();
    m_Progress = 1.0f;
    m_UploadProgress = 1.0f;
    m_ETA = 0.0;
    // The error text is written before the result that makes it visible.
    m_Result = result;
    bool abandoned;
    {
        RecursiveMutex::AutoLock lock(m_RefMutex);
        abandoned = m_Abort.load();
        m_Running = false;
        // Under the lock: a reader woken here cannot release and free the object before
        // the notification is through.
        m_Running.notify_all();
    }
    // The last reference went during the transfer: nobody else will free it.
    if (abandoned)
        delete this;
}

bool LocalReadQueue::Add(WWWCurl* download)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Waiting.push_back(download);
    if (m_ThreadRunning)
        return true;
    // Started under the lock, so that no read is queued meanwhile on the strength of a thread
    // that then fails to start.
    if (!StartDetachedThread(&LocalReadQueue::ThreadMain, this))
    {
        m_Waiting.pop_back();
        return false;
    }
    m_ThreadRunning = true;
    return true;
}

bool LocalReadQueue::Remove(WWWCurl* download)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto it = m_Waiting.begin(); it != m_Waiting.end(); ++it)
        if (*it == download)
        {
            m_Waiting.erase(it);
            return true;
        }
    return false;
}

bool LocalReadQueue::TakeWaiting(std::vector<WWWCurl*>& starting)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    while (m_Reading.size() + starting.size() < kOpenLocalReads && !m_Waiting.empty())
    {
        starting.push_back(m_Waiting.front());
        m_Waiting.pop_front();
    }
    if (m_Reading.empty() && starting.empty())
    {
        m_ThreadRunning = false;
        return false;
    }
    return true;
}

void LocalReadQueue::DropAbandonedData()
{
    for (WWWCurl* download : m_Reading)
        if (download->m_Abort.load())
            download->DropData();
}

void* LocalReadQueue::ThreadMain(void* userData)
{
    pthread_setname_np(pthread_self(), "WWW local reads");
    static_cast<LocalReadQueue*>(userData)->Run();
    return nullptr;
}

void LocalReadQueue::Run()
{
    std::unique_ptr<char[]> block(new char[kLocalReadBlock]);
    std::vector<WWWCurl*> starting;
    while (TakeWaiting(starting))
    {
        for (WWWCurl* download : starting)
            if (download->OpenLocalRead())
                m_Reading.push_back(download);
        starting.clear();
        // A block of each open file in turn.
        for (size_t i = 0; i < m_Reading.size();)
        {
            if (m_Reading[i]->ReadLocalBlock(block.get()))
                m_Reading.erase(m_Reading.begin() + (std::ptrdiff_t)i);
            else
                i++;
        }
    }
}

bool TransferLoop::Add(WWWCurl* download)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Multi == nullptr && (m_Multi = curl_multi_init()) == nullptr)
        return false;
    m_Added.push_back(download);
    if (m_ThreadRunning)
    {
        curl_multi_wakeup(m_Multi);
        return true;
    }
    // Started under the lock, like the local reads' thread.
    if (!StartDetachedThread(&TransferLoop::ThreadMain, this))
    {
        m_Added.pop_back();
        return false;
    }
    m_ThreadRunning = true;
    return true;
}

void TransferLoop::Wake()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_ThreadRunning)
        curl_multi_wakeup(m_Multi);
}

void* TransferLoop::ThreadMain(void* userData)
{
    pthread_setname_np(pthread_self(), "WWW transfers");
    static_cast<TransferLoop*>(userData)->Run();
    return nullptr;
}

void TransferLoop::Run()
{
    // How long the thread sleeps without news from a socket, a timer of libcurl's or Wake.
    const int kWaitMilliseconds = 1000;
    for (;;)
    {
        std::vector<WWWCurl*> added;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            added.swap(m_Added);
            // Counted off under the lock: a download handed over from here on starts a new
            // thread, and this one touches the multi handle no more.
            if (added.empty() && m_Active.empty() && m_Waiting.empty())
            {
                m_ThreadRunning = false;
                return;
            }
        }
        m_Waiting.insert(m_Waiting.end(), added.begin(), added.end());
        Admit();
        int running = 0;
        curl_multi_perform(m_Multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_Multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (size_t i = 0; i < m_Active.size(); i++)
                if (m_Active[i]->m_Transfer == message->easy_handle)
                {
                    End(i, message->data.result);
                    break;
                }
        }
        // A download let go ends now rather than at its next block of data, which a stalled
        // server may never send.
        for (size_t i = 0; i < m_Active.size();)
        {
            if (m_Active[i]->m_Abort.load())
                End(i, CURLE_ABORTED_BY_CALLBACK);
            else
                i++;
        }
        // Connections closed: the next ones may begin at once.
        if (!m_Waiting.empty())
        {
            const size_t before = m_Active.size();
            Admit();
            if (m_Active.size() != before)
                continue;
        }
        curl_multi_poll(m_Multi, nullptr, 0, kWaitMilliseconds, nullptr);
    }
}

void TransferLoop::Admit()
{
    if (m_Waiting.empty())
        return;
    // The descriptor limit is read once a round; a download's own setting may override it.
    const size_t derived = ConnectionBound(0);
    if (m_CacheSize != derived)
    {
        curl_multi_setopt(m_Multi, CURLMOPT_MAXCONNECTS, (long)derived);
        m_CacheSize = derived;
    }
    std::deque<WWWCurl*> still;
    for (WWWCurl* download : m_Waiting)
    {
        // Let go before its transfer began.
        if (download->m_Abort.load())
        {
            download->Finish(CURLE_ABORTED_BY_CALLBACK);
            continue;
        }
        const size_t setting = download->m_Settings.maxConnections;
        const size_t bound = setting > 0 ? setting : derived;
        const size_t perServer = std::max<size_t>(1, bound / 2);
        auto counted = m_PerServer.find(download->m_Server);
        if (m_Active.size() < bound && (counted == m_PerServer.end() || counted->second < perServer))
            Begin(download);
        else
            still.push_back(download);
    }
    m_Waiting.swap(still);
}

void TransferLoop::DropAbandonedData()
{
    for (WWWCurl* download : m_Active)
        if (download->m_Abort.load())
            download->DropData();
}

void TransferLoop::Begin(WWWCurl* download)
{
    CURL* transfer = download->MakeTransfer();
    if (transfer == nullptr)
        return download->Finish(1);
    if (curl_multi_add_handle(m_Multi, transfer) != CURLM_OK)
    {
        curl_easy_cleanup(transfer);
        download->m_Transfer = nullptr;
        download->SetErrorText("No transfer could be set up for the download.");
        return download->Finish(1);
    }
    m_Active.push_back(download);
    m_PerServer[download->m_Server]++;
}

void TransferLoop::End(size_t index, CURLcode result)
{
    WWWCurl* download = m_Active[index];
    m_Active[index] = m_Active.back();
    m_Active.pop_back();
    auto counted = m_PerServer.find(download->m_Server);
    if (counted != m_PerServer.end() && --counted->second == 0)
        m_PerServer.erase(counted);
    curl_multi_remove_handle(m_Multi, download->m_Transfer);
    curl_easy_cleanup(download->m_Transfer);
    download->m_Transfer = nullptr;
    download->Finish((int)result);
}

void WWWCurl::SetErrorText(const std::string& text)
{
    snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", text.c_str());
}

CURL* WWWCurl::MakeTransfer()
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        SetErrorText("No transfer could be set up for the download.");
        return nullptr;
    }
    m_Transfer = curl;
    curl_easy_setopt(curl, CURLOPT_URL, m_URL.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WWWCurl::WriteCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WWWCurl::HeaderCallback);
    if (m_PostData != nullptr && m_PostLength >= 0)
    {
        m_PostPosition = 0;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)m_PostLength);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &WWWCurl::ReadCallback);
        char length[16];
        snprintf(length, sizeof(length), "%d", m_PostLength);
        m_Headers["Content-Length"] = length;
    }
    BuildHeaderList();
    if (m_HeaderList != nullptr)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_HeaderList);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WWWCurl::ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_ErrorText);
    const std::string userAgent = kUserAgentPrefix + m_Settings.userAgentReference + ")";
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    // Downloads are http(s) only, redirects too and only so many; a dead or stalled server
    // ends the transfer instead of holding its reader. An error status is an answer like any
    // other: the transfer succeeded and its body is the data.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, m_Settings.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_Settings.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_Settings.lowSpeedLimitBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_Settings.lowSpeedTimeSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A response that announces more than the limit is refused at its headers, not read up to
    // the limit first.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)m_Settings.maxDownloadSize);
    return curl;
}

// A "file://" URL is read here rather than by the HTTP client: only a file whose real path
// lies inside the game's data folder.
bool WWWCurl::OpenLocalRead()
{
    // Its last reference may have gone while it waited.
    if (m_Abort)
    {
        Finish(CURLE_ABORTED_BY_CALLBACK);
        return false;
    }
    std::string path, real, folder;
    if (!LocalPathOfFileURL(m_URL, path))
    {
        SetErrorText("URL using bad/illegal format or missing URL");
        Finish(CURLE_URL_MALFORMAT);
        return false;
    }
    if (!GetRealPath(path, real))
    {
        SetErrorText("Couldn't open file " + path);
        Finish(CURLE_FILE_COULDNT_READ_FILE);
        return false;
    }
    if (m_LocalFolder.empty() || !GetRealPath(m_LocalFolder, folder) ||
        real.compare(0, folder.size() + 1, folder + "/") != 0)
    {
        SetErrorText("Access denied: " + path + " is outside the game's data folder");
        Finish(CURLE_REMOTE_ACCESS_DENIED);
        return false;
    }
    // Only a regular file is read, looked at before it is opened (opening a device can do
    // something) and opened without waiting: a FIFO would hold the worker in its open until
    // a writer came, and every reader of the data with it. The open file is checked again.
    struct stat info;
    const int file = stat(real.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                         ? open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                         : -1;
    if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
    {
        if (file >= 0)
            close(file);
        SetErrorText("Couldn't open file " + path);
        Finish(CURLE_FILE_COULDNT_READ_FILE);
        return false;
    }
    // Its size is known before the first read: a file over the limit is refused at once
    // rather than read up to it. (One that grows meanwhile still ends at the limit.)
    if ((uintmax_t)info.st_size > (uintmax_t)m_Settings.maxDownloadSize)
    {
        close(file);
        m_TooLarge = true;
        Finish(CURLE_FILESIZE_EXCEEDED);
        return false;
    }
    m_LocalFile = file;
    m_LocalPath = path;
    m_LocalTotal = (double)info.st_size;
    return true;
}

bool WWWCurl::ReadLocalBlock(char* block)
{
    if (m_Abort)
    {
        EndLocalRead(CURLE_ABORTED_BY_CALLBACK);
        return true;
    }
    ssize_t got;
    do
        got = read(m_LocalFile, block, kLocalReadBlock);
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        SetErrorText("Couldn't read file " + m_LocalPath);
        EndLocalRead(CURLE_READ_ERROR);
        return true;
    }
    if (got == 0)
    {
        EndLocalRead(CURLE_OK);
        return true;
    }
    const size_t n = (size_t)got;
    if (WriteCallback(block, 1, n, this) != n)
    {
        SetErrorText(m_Abort ? "Aborted by callback" : "Failure writing output to destination");
        EndLocalRead(m_Abort ? CURLE_ABORTED_BY_CALLBACK : CURLE_WRITE_ERROR);
        return true;
    }
    if (m_LocalTotal > 0.0)
        UpdateDownloadProgress(m_LocalTotal, (double)GetSizeNoWait());
    return false;
}

void WWWCurl::EndLocalRead(int result)
{
    close(m_LocalFile);
    m_LocalFile = -1;
    Finish(result);
}

void WWWCurl::BuildHeaderList()
{
    curl_slist_free_all(m_HeaderList);
    m_HeaderList = nullptr;
    for (const auto& header : m_Headers)
    {
        const std::string line = header.first + ": " + header.second;
        if (curl_slist* list = curl_slist_append(m_HeaderList, line.c_str()))
            m_HeaderList = list;
    }
}

bool WWWCurl::Append(const char* bytes, size_t n)
{
    const size_t received = m_Received.load(std::memory_order_relaxed);
    if (n > m_Settings.maxDownloadSize || received > m_Settings.maxDownloadSize - n)
    {
        m_TooLarge = true;
        return false;
    }
    if (!TakeRoom(n))
        return false;
    if (received + n + 1 > m_Capacity)
    {
        // Grows geometrically (appends are amortised constant time); the cap above keeps
        // this far from overflow.
        const size_t capacity = n + 2 * m_Capacity + 1;
        RecursiveMutex::AutoLock lock(m_DataMutex);
        UInt8* grown = static_cast<UInt8*>(realloc(m_Data, capacity));
        if (grown == nullptr)
        {
            GiveBackToTotal(n);
            return false;
        }
        m_Data = grown;
        m_Capacity = capacity;
    }
    memcpy(m_Data + received, bytes, n);
    m_Data[received + n] = 0;
    m_Received.store(received + n, std::memory_order_release);
    return true;
}

bool WWWCurl::TakeRoom(size_t n)
{
    if (TakeFromTotal(n, m_Settings.maxTotalDownloadSize))
        return true;
    // Downloads that scripts dropped without disposing them hold their bytes until the script
    // runtime collects them: bytes nobody can reach refuse nothing. Collected once per
    // download, so that a total really full costs one collection, not one per block.
    if (!m_CollectedForRoom)
    {
        m_CollectedForRoom = true;
        GetDownloadGarbageServices().collectGarbage();
        // The collection let go of downloads still running as well: their data goes now, on
        // the thread that writes it, before their transfers end.
        if (m_Local)
            GetLocalReadQueue().DropAbandonedData();
        else
            GetTransferLoop().DropAbandonedData();
        if (m_Abort)
            return false;
        if (TakeFromTotal(n, m_Settings.maxTotalDownloadSize))
            return true;
    }
    m_OverTotal = true;
    DropData();
    return false;
}

void WWWCurl::DropData()
{
    // Nothing can load the data of a download that failed, and a stream reading it checks
    // its size again under this lock.
    RecursiveMutex::AutoLock lock(m_DataMutex);
    if (UInt8* empty = static_cast<UInt8*>(calloc(2, 1)))
    {
        free(m_Data);
        m_Data = empty;
        m_Capacity = 2;
    }
    m_Data[0] = 0;
    GiveBackToTotal(m_Received.exchange(0));
}

size_t WWWCurl::WriteCallback(char* bytes, size_t size, size_t count, void* userData)
{
    WWWCurl* self = static_cast<WWWCurl*>(userData);
    if (self->m_Abort)
        return 0;
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
        return 0;
    const size_t n = size * count;
    return self->Append(bytes, n) ? n : 0;
}

size_t WWWCurl::HeaderCallback(char* bytes, size_t size, size_t count, void* userData)
{
    WWWCurl* self = static_cast<WWWCurl*>(userData);
    const size_t n = size * count;
    // A status line begins the headers of a response (a redirect's and a 100 Continue's too);
    // an empty line ends them.
    if (n >= 5 && memcmp(bytes, "HTTP/", 5) == 0)
        self->m_HeadersEnded = false;
    else if (n == 0 || bytes[0] == '\r' || bytes[0] == '\n')
        self->m_HeadersEnded = true;
    return n;
}

size_t WWWCurl::ReadCallback(char* destination, size_t size, size_t count, void* userData)
{
    WWWCurl* self = static_cast<WWWCurl*>(userData);
    if (self->m_Abort)
        return CURL_READFUNC_ABORT;
    const size_t left = (size_t)self->m_PostLength - self->m_PostPosition;
    const size_t room = (count != 0 && size > std::numeric_limits<size_t>::max() / count) ? left : size * count;
    const size_t n = left < room ? left : room;
    memcpy(destination, self->m_PostData + self->m_PostPosition, n);
    self->m_PostPosition += n;
    return n;
}

void WWWCurl::UpdateDownloadProgress(double total, double received)
{
    m_Progress.store((float)(received / total), std::memory_order_relaxed);
    const float totalBytes = RoundBytes(total);
    const float receivedBytes = RoundBytes(received);
    float remaining = totalBytes - receivedBytes;
    if (remaining < 0.0f)
        remaining = 0.0f;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_SteadyStart).count();
    if (elapsed < 0.1)
        elapsed = 0.1;
    const float speed = receivedBytes / (float)elapsed;
    m_ETA.store(speed > 0.0f ? (double)(remaining / speed) : std::numeric_limits<double>::infinity(),
                std::memory_order_relaxed);
    m_UploadProgress.store(1.0f, std::memory_order_relaxed);
}

int WWWCurl::ProgressCallback(void* userData, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                              curl_off_t uploaded)
{
    WWWCurl* self = static_cast<WWWCurl*>(userData);
    // An abandoned download stops at the next progress call, even while no data flows.
    if (self->m_Abort)
        return 1;
    if (downloadTotal > 0)
        self->UpdateDownloadProgress((double)downloadTotal, (double)downloaded);
    else if (uploadTotal > 0)
        self->m_UploadProgress.store((float)((double)uploaded / (double)uploadTotal), std::memory_order_relaxed);
    return 0;
}

void WWWCurl::Retain()
{
    RecursiveMutex::AutoLock lock(m_RefMutex);
    m_RefCount++;
}

void WWWCurl::Release()
{
    bool destroy = false, wake = false;
    {
        RecursiveMutex::AutoLock lock(m_RefMutex);
        if (--m_RefCount > 0)
            return;
        // A local read still waiting its turn goes at once; a running transfer or read ends
        // on its thread, which frees it.
        if (!m_Running || (m_Local && GetLocalReadQueue().Remove(this)))
            destroy = true;
        else
        {
            m_Abort = true;
            wake = !m_Local;
        }
    }
    if (destroy)
        delete this;
    else if (wake)
        GetTransferLoop().Wake();
}

void WWWCurl::WaitUntilDone()
{
    while (m_Running.load(std::memory_order_acquire))
        m_Running.wait(true, std::memory_order_acquire);
}

const UInt8* WWWCurl::GetData()
{
    WaitUntilDone();
    return m_Data;
}

size_t WWWCurl::GetSize()
{
    WaitUntilDone();
    return GetSizeNoWait();
}

float WWWCurl::GetETA()
{
    if (IsDone())
        return 0.0f;
    return (float)m_ETA.load(std::memory_order_relaxed);
}

const char* WWWCurl::GetError()
{
    // The worker writes the text before it stores the result.
    if (m_Result.load() == 0)
        return nullptr;
    return m_ErrorText;
}

bool WWWCurl::IsReadyForLoading()
{
    if (const char* error = GetError())
    {
        std::string message =
            std::string("You are trying to load data from a www stream which had the following error when "
                        "downloading.\n") +
            error;
        ReportLogEntry(message.c_str(), 0, kWWWSourceFile, 634, kLogError);
        return false;
    }
    if (IsDone())
        return true;
    if (StartsWithNoCase(m_URL, "file://"))
        return true;
    ReportLogEntry("You are trying to load data from a www stream which has not completed the download yet.\nYou "
                   "need to yield the download or wait until isDone returns true.",
                   0, kWWWSourceFile, 646, kLogError);
    return false;
}

// ---- Waiting for a download ----

struct WaitForDownloadRecord
{
    WWW* download;
    DelayedCall* continuation;
    void* userData;
    CleanupUserData* cleanup;
};

void WaitForDownloadPoll(Object* target, void* userData);

bool IsThisRecord(void* userData, void* record)
{
    return userData == record;
}

void CleanupWaitForDownload(void* userData)
{
    WaitForDownloadRecord* record = static_cast<WaitForDownloadRecord*>(userData);
    if (record->cleanup != nullptr)
        record->cleanup(record->userData);
    record->download->Release();
    delete record;
}

void WaitForDownloadPoll(Object* target, void* userData)
{
    WaitForDownloadRecord* record = static_cast<WaitForDownloadRecord*>(userData);
    if (!record->download->IsDone())
        return;
    // The continuation may destroy the target: its ID is taken first.
    const SInt32 targetID = target != nullptr ? target->GetInstanceID() : 0;
    if (record->continuation != nullptr)
        record->continuation(target, record->userData);
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCalls(targetID, &WaitForDownloadPoll, &IsThisRecord, record);
}

// ---- The download as a movie's or a clip's data source ----

class WWWDataSource final : public MovieDataSource
{
public:
    explicit WWWDataSource(WWW* download) : m_Download(download) { m_Download->Retain(); }
    ~WWWDataSource() override { m_Download->Release(); }
    void LockPartialData() override { m_Download->LockPartialData(); }
    void UnlockPartialData() override { m_Download->UnlockPartialData(); }
    const UInt8* GetDataNoWait() override { return m_Download->GetDataNoWait(); }
    size_t GetSizeNoWait() override { return m_Download->GetSizeNoWait(); }
    bool IsDone() override { return m_Download->IsDone(); }
    float GetProgress() override { return m_Download->GetProgress(); }
    float GetETA() override { return m_Download->GetETA(); }

private:
    WWW* m_Download;
};
} // namespace

WWWSettings& GetWWWSettings()
{
    static WWWSettings settings;
    return settings;
}

DownloadGarbageServices GetDefaultDownloadGarbageServices()
{
    DownloadGarbageServices table;
    ZORVA_DOWNLOAD_GARBAGE_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}
ZORVA_SEAM_STORAGE(DownloadGarbageServices)

WWW* WWW::Create(const char* url, const UInt8* postData, int postLength, const WWWHeaders& headers)
{
    // Once, before any worker makes a transfer: libcurl's set-up is not for threads racing.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    WWWCurl* download = new WWWCurl();
    download->Start(url, postData, postLength, headers);
    return download;
}

float ComputeDownloadETA(float totalBytes, float receivedBytes, double startTime)
{
    float remaining = totalBytes - receivedBytes;
    if (remaining < 0.0f)
        remaining = 0.0f;
    double elapsed = GetRealtimeSinceStartup() - startTime;
    if (elapsed < 0.1)
        elapsed = 0.1;
    const float speed = receivedBytes / (float)elapsed;
    return speed > 0.0f ? remaining / speed : std::numeric_limits<float>::infinity();
}

void WaitForDownload(WWW* download, DelayedCall* continuation, Object* target, void* userData,
                     CleanupUserData* cleanup)
{
    download->Retain();
    WaitForDownloadRecord* record = new WaitForDownloadRecord{download, continuation, userData, cleanup};
    DelayedCallManager* delayed = GetDelayedCallManager();
    if (delayed == nullptr)
    {
        CleanupWaitForDownload(record);
        return;
    }
    delayed->ScheduleCall(&WaitForDownloadPoll, target != nullptr ? target->GetInstanceID() : 0, 0.0f, record, 0.2f,
                          &CleanupWaitForDownload, DelayedCallManager::kRunDynamicFrameRate);
}

std::shared_ptr<MovieDataSource> MakeWWWDataSource(WWW* download)
{
    return std::make_shared<WWWDataSource>(download);
}

size_t GetLiveWWWCount()
{
    return s_LiveCount.load();
}
