#include "Runtime/Network/WWW.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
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
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Mutex.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Video/MovieSource.h"

namespace
{
const char* const kWWWSourceFile = "Runtime/Export/WWW";
const char* const kUserAgentPrefix = "ZorvaPlayer/2.0.2f2 (";
const size_t kErrorTextSize = 256;
const size_t kLocalReadBlock = 64 * 1024;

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

// Local reads run one at a time, in the order they were made, on a thread of their own: a
// read never waits for a network transfer, and a reader of its data waits for no more than
// the reads before it. The thread ends when none is left. Never destroyed: the thread may
// still be finishing at exit.
class LocalReadQueue
{
public:
    // Queues the read, starting the thread when none runs. False (and nothing queued) when
    // it could not be started.
    bool Add(WWWCurl* download);
    // Takes a read that has not started yet out of the queue; false once it has.
    bool Remove(WWWCurl* download);

private:
    static void* ThreadMain(void* queue);
    // The next read, or null when none waits; the thread then counts itself off under the
    // same lock, so that a waiting read always has a thread to come.
    WWWCurl* Next();

    std::mutex m_Mutex;
    std::deque<WWWCurl*> m_Waiting;
    bool m_ThreadRunning = false;
};

LocalReadQueue& GetLocalReadQueue()
{
    static LocalReadQueue* queue = new LocalReadQueue();
    return *queue;
}

// Every network transfer runs on one thread, through one libcurl multi handle: each moves as
// fast as its own server lets it, none waits for another however slow or endless that one
// is, and the threads do not grow with the number of downloads. The thread ends when no
// transfer is left and starts again with the next. Never destroyed: the thread may still be
// finishing at exit.
class TransferLoop
{
public:
    // Hands the download over; false (and nothing handed over) when no thread could be started.
    bool Add(WWWCurl* download);
    // Makes the thread look at its transfers now: one has been let go.
    void Wake();

private:
    static void* ThreadMain(void* loop);
    void Run();
    void Begin(WWWCurl* download);
    // Ends the active transfer at that index.
    void End(size_t index, CURLcode result);

    std::mutex m_Mutex;
    // Under the mutex: downloads handed over and not yet begun; whether the thread runs.
    std::vector<WWWCurl*> m_Added;
    bool m_ThreadRunning = false;
    // Made once under the mutex; used by the thread (and woken from any).
    CURLM* m_Multi = nullptr;
    // The thread's own: the downloads whose transfers are in the multi handle.
    std::vector<WWWCurl*> m_Active;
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
    // On the local read thread: the read, then the end of it.
    void RunLocalRead();
    // The end of the transfer or read: its result and error text, then done (and freed when
    // it was let go meanwhile).
    void Finish(int result);
    void WaitUntilDone();
    // On the transfer thread: the libcurl transfer of this download, or null (with its error
    // text) when none could be made.
    CURL* MakeTransfer();
    int PerformLocalRead();
    void BuildHeaderList();
    bool Append(const char* bytes, size_t n);
    // A download past the downloads' total lets go of what it holds.
    void DropData();
    static size_t WriteCallback(char* bytes, size_t size, size_t count, void* self);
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
    // The transfer thread's handle of this download's transfer while it runs.
    CURL* m_Transfer = nullptr;
    bool m_TooLarge = false;
    bool m_OverTotal = false;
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
    m_Result = 0;
    m_Running = true;
    if (!(m_Local ? GetLocalReadQueue().Add(this) : GetTransferLoop().Add(this)))
    {
        m_Running = false;
        Reject("Error when creating request. No thread could be started for the download.");
    }
}

void WWWCurl::RunLocalRead()
{
    // Its last reference may have gone while it waited.
    Finish(m_Abort ? (int)CURLE_ABORTED_BY_CALLBACK : PerformLocalRead());
}

void WWWCurl::Finish(int result)
{
    char text[kErrorTextSize];
    if (m_TooLarge)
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
    else if (result != CURLE_OK && m_ErrorText[0] == '\0')
        SetErrorText(curl_easy_strerror((CURLcode)result));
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

WWWCurl* LocalReadQueue::Next()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Waiting.empty())
    {
        m_ThreadRunning = false;
        return nullptr;
    }
    WWWCurl* next = m_Waiting.front();
    m_Waiting.pop_front();
    return next;
}

void* LocalReadQueue::ThreadMain(void* userData)
{
    pthread_setname_np(pthread_self(), "WWW local reads");
    LocalReadQueue* queue = static_cast<LocalReadQueue*>(userData);
    while (WWWCurl* download = queue->Next())
        download->RunLocalRead();
    return nullptr;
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
            if (added.empty() && m_Active.empty())
            {
                m_ThreadRunning = false;
                return;
            }
        }
        for (WWWCurl* download : added)
            Begin(download);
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
        curl_multi_poll(m_Multi, nullptr, 0, kWaitMilliseconds, nullptr);
    }
}

void TransferLoop::Begin(WWWCurl* download)
{
    // Let go before its transfer began.
    if (download->m_Abort.load())
        return download->Finish(CURLE_ABORTED_BY_CALLBACK);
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
}

void TransferLoop::End(size_t index, CURLcode result)
{
    WWWCurl* download = m_Active[index];
    m_Active[index] = m_Active.back();
    m_Active.pop_back();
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
    return curl;
}

// A "file://" URL is read here rather than by the HTTP client: only a file whose real path
// lies inside the game's data folder.
int WWWCurl::PerformLocalRead()
{
    std::string path, real, folder;
    if (!LocalPathOfFileURL(m_URL, path))
    {
        SetErrorText("URL using bad/illegal format or missing URL");
        return CURLE_URL_MALFORMAT;
    }
    if (!GetRealPath(path, real))
    {
        SetErrorText("Couldn't open file " + path);
        return CURLE_FILE_COULDNT_READ_FILE;
    }
    if (m_LocalFolder.empty() || !GetRealPath(m_LocalFolder, folder) ||
        real.compare(0, folder.size() + 1, folder + "/") != 0)
    {
        SetErrorText("Access denied: " + path + " is outside the game's data folder");
        return CURLE_REMOTE_ACCESS_DENIED;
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
        return CURLE_FILE_COULDNT_READ_FILE;
    }
    const double total = (double)info.st_size;
    std::unique_ptr<char[]> block(new char[kLocalReadBlock]);
    int result = CURLE_OK;
    for (;;)
    {
        const ssize_t got = read(file, block.get(), kLocalReadBlock);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            SetErrorText("Couldn't read file " + path);
            result = CURLE_READ_ERROR;
            break;
        }
        if (got == 0)
            break;
        const size_t n = (size_t)got;
        if (WriteCallback(block.get(), 1, n, this) != n)
        {
            SetErrorText(m_Abort ? "Aborted by callback" : "Failure writing output to destination");
            result = m_Abort ? CURLE_ABORTED_BY_CALLBACK : CURLE_WRITE_ERROR;
            break;
        }
        if (total > 0.0)
            UpdateDownloadProgress(total, (double)GetSizeNoWait());
    }
    close(file);
    return result;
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
    if (!TakeFromTotal(n, m_Settings.maxTotalDownloadSize))
    {
        m_OverTotal = true;
        DropData();
        return false;
    }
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
