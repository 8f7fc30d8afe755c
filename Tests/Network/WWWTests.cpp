// Downloads against a server of the test's own on 127.0.0.1: what arrives, the error texts,
// refused requests, posts and headers, stalls, size and redirect limits, endless downloads
// beside others and the bound on what downloads hold together, local files, the
// reference counting that frees a download once, and the wait that resumes a caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureImageLoad.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Video/MovieSource.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Network/FifoWatch.h"
#include "Tests/Network/LocalHttpServer.h"

namespace
{
// A retained download, released when the holder goes.
class Held
{
public:
    explicit Held(WWW* download) : m_Download(download) { m_Download->Retain(); }
    Held(const std::string& url, const std::string* post = nullptr, const WWWHeaders& headers = WWWHeaders())
        : Held(WWW::Create(url.c_str(), post != nullptr ? reinterpret_cast<const UInt8*>(post->data()) : nullptr,
                           post != nullptr ? (int)post->size() : -1, headers))
    {
    }
    ~Held() { m_Download->Release(); }
    WWW* operator->() const { return m_Download; }
    WWW* Get() const { return m_Download; }
    std::string Data() const
    {
        const UInt8* data = m_Download->GetData();
        return std::string(reinterpret_cast<const char*>(data), m_Download->GetSize());
    }
    std::string Error() const { return m_Download->GetError() != nullptr ? m_Download->GetError() : "<none>"; }

private:
    WWW* m_Download;
};

// Settings back to their defaults after each test.
class WWWTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Baseline = GetLiveWWWCount(); }
    void TearDown() override
    {
        GetWWWSettings() = WWWSettings();
        // Every download a test made has been freed.
        EXPECT_TRUE(WaitUntil([&] { return GetLiveWWWCount() == m_Baseline; }));
    }

    template <class Condition> static bool WaitUntil(Condition condition, double seconds = 10.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Downloads that never end, moving a byte every half second: never slow enough to count
    // as stalled.
    std::vector<std::unique_ptr<Held>> StartDrips(int count) const
    {
        std::vector<std::unique_ptr<Held>> drips;
        for (int i = 0; i < count; i++)
            drips.push_back(std::make_unique<Held>(m_Server.URL("/drip")));
        return drips;
    }
    // Each of the downloads has its first bytes: they all run.
    static bool HaveAllStarted(const std::vector<std::unique_ptr<Held>>& downloads)
    {
        return WaitUntil([&] {
            for (const auto& download : downloads)
                if (download->Get()->GetSizeNoWait() == 0)
                    return false;
            return true;
        });
    }

    LocalHttpServer m_Server;
    size_t m_Baseline = 0;
};

std::string Bytes(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++)
        bytes[i] = (char)(i * 7 % 256);
    return bytes;
}

TEST_F(WWWTest, TextAndBytesArriveWhole)
{
    m_Server.SetFile("text", "hello from the server");
    m_Server.SetFile("bytes", Bytes(70000));
    m_Server.SetFile("empty", "");
    const std::pair<const char*, std::string> cases[] = {
        {"text", "hello from the server"}, {"bytes", Bytes(70000)}, {"empty", ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        Held download(m_Server.URL(std::string("/file/") + c.first));
        EXPECT_EQ(download.Data(), c.second);
        // The data is followed by a zero byte, for readers that take it as text.
        EXPECT_EQ(download->GetData()[download->GetSize()], 0);
        EXPECT_TRUE(download->IsDone());
        EXPECT_EQ(download.Error(), "<none>");
        EXPECT_EQ(download->GetProgress(), c.second.empty() ? download->GetProgress() : 1.0f);
        EXPECT_EQ(download->GetUploadProgress(), 1.0f);
        EXPECT_EQ(download->GetETA(), 0.0f);
        LogCapture log;
        EXPECT_TRUE(download->IsReadyForLoading());
        EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(WWWTest, DownloadedPNGBecomesTheTexture)
{
    // 3 x 2, bottom row first: red green blue / white black grey.
    const UInt8 rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    std::vector<UInt8> png;
    ASSERT_TRUE(ConvertRGB24ToPNGBuffer(3, 2, rgb, png));
    m_Server.SetFile("picture.png", std::string(png.begin(), png.end()));
    Held download(m_Server.URL("/file/picture.png"));
    download->GetData();
    ASSERT_TRUE(download->IsReadyForLoading());
    Texture2D texture;
    ASSERT_TRUE(LoadImageIntoTexture(texture, download->GetData(), download->GetSize(), GetScriptPictureLimits()));
    EXPECT_EQ(texture.GetDataWidth(), 3);
    EXPECT_EQ(texture.GetDataHeight(), 2);
    EXPECT_NEAR(texture.GetPixel(0, 1, 0).g, 1.0f, 1e-3);
    EXPECT_NEAR(texture.GetPixel(0, 2, 1).r, 128.0f / 255.0f, 1e-2);
}

TEST_F(WWWTest, FailedTransfersGiveTheirErrorTexts)
{
    int closedPort;
    {
        LocalHttpServer gone;
        closedPort = gone.Port();
    }
    GetWWWSettings().maxRedirects = 3;
    const struct
    {
        const char* name;
        std::string url;
        const char* text;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(closedPort) + "/", "Couldn't connect to server"},
        {"other scheme", "ftp://127.0.0.1:" + std::to_string(m_Server.Port()) + "/", "not supported"},
        {"too many redirects", m_Server.URL("/redirect/5"), "Maximum (3) redirects followed"},
        {"redirect to a file", m_Server.URL("/redirect-to?file:///etc/passwd"), "not supported"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Held download(c.url);
        download->GetData();
        EXPECT_TRUE(download->IsDone());
        EXPECT_NE(download.Error().find(c.text), std::string::npos) << download.Error();
        EXPECT_EQ(download->GetProgress(), 1.0f);
        LogCapture log;
        EXPECT_FALSE(download->IsReadyForLoading());
        EXPECT_TRUE(log.Contains("You are trying to load data from a www stream which had the following error when "
                                 "downloading.\n" +
                                 download.Error()))
            << log.Text();
    }
    // Redirects within the limit are followed.
    m_Server.SetFile("text", "arrived");
    Held followed(m_Server.URL("/redirect/2"));
    EXPECT_EQ(followed.Data(), "arrived");
}

// An error status is an answer like any other: the transfer succeeded, and the body (a
// server's error page, say) is the data.
TEST_F(WWWTest, ErrorStatusAnswersCompleteWithTheirBody)
{
    for (const char* code : {"404", "500", "403"})
    {
        SCOPED_TRACE(code);
        Held download(m_Server.URL(std::string("/status/") + code));
        EXPECT_EQ(download.Data(), std::string("answer ") + code);
        EXPECT_EQ(download.Error(), "<none>");
        EXPECT_EQ(download->GetProgress(), 1.0f);
        LogCapture log;
        EXPECT_TRUE(download->IsReadyForLoading());
        EXPECT_EQ(log.Text(), "");
    }
    Held missing(m_Server.URL("/nothing-here"));
    EXPECT_EQ(missing.Data(), "<html>not found</html>");
    EXPECT_EQ(missing->GetError(), nullptr);
}

TEST_F(WWWTest, RefusedRequestsAreDoneAtOnce)
{
    const std::string post = "abc";
    const std::string empty;
    const struct
    {
        const char* name;
        const UInt8* data;
        int length;
        WWWHeaders headers;
        const char* error;
    } cases[] = {
        {"length without data", nullptr, 5, {}, "Internal error when creating request. Post data is NULL but length is larger than 0"},
        {"GET with headers", nullptr, -1, {{"A", "1"}}, "Error when creating request. GET request with custom headers is not supported."},
        {"empty post", reinterpret_cast<const UInt8*>(empty.data()), 0, {}, "Error when creating request. POST request with a zero-sized post buffer is not supported."},
        {"line break in a value", reinterpret_cast<const UInt8*>(post.data()), 3, {{"A", "1\r\nX-Injected: yes"}}, "Error when creating request. Header names and values must not be empty or contain line breaks."},
        {"line break in a name", reinterpret_cast<const UInt8*>(post.data()), 3, {{"A\nB", "1"}}, "Error when creating request. Header names and values must not be empty or contain line breaks."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Held download(WWW::Create(m_Server.URL("/echo").c_str(), c.data, c.length, c.headers));
        EXPECT_TRUE(download->IsDone());
        EXPECT_EQ(download->GetProgress(), 1.0f);
        EXPECT_EQ(download.Error(), c.error);
    }
    // No data with length 0 is a plain GET, with or without headers.
    for (const WWWHeaders& headers : {WWWHeaders(), WWWHeaders{{"A", "1"}}})
    {
        Held download(WWW::Create(m_Server.URL("/echo").c_str(), nullptr, 0, headers));
        EXPECT_EQ(download.Error(), "<none>");
        EXPECT_EQ(download.Data().rfind("GET /echo ", 0), 0u) << download.Data();
    }
    // The server counts a connection once its handler has closed it, which may come after the
    // client has read the whole answer: only the two plain GETs may ever reach it.
    EXPECT_TRUE(WaitUntil([&] { return m_Server.FinishedConnections() >= 2; }));
    EXPECT_EQ(m_Server.FinishedConnections(), 2);
}

TEST_F(WWWTest, PostSendsItsLengthHeadersAndBody)
{
    const std::string body = Bytes(3000).replace(0, 5, "START");
    Held download(m_Server.URL("/echo"), &body, WWWHeaders{{"Content-Length", "1"}, {"X-Game", "zorva"}});
    const std::string echo = download.Data();
    EXPECT_EQ(echo.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echo.substr(0, 200);
    EXPECT_NE(echo.find("\r\nContent-Length: 3000\r\n"), std::string::npos);
    EXPECT_EQ(echo.find("Content-Length: 1\r\n"), std::string::npos);
    EXPECT_NE(echo.find("\r\nX-Game: zorva\r\n"), std::string::npos);
    EXPECT_NE(echo.find("\r\nUser-Agent: ZorvaPlayer/2.0.2f2 (Linux x86_64)\r\n"), std::string::npos);
    EXPECT_EQ(echo.substr(echo.find("\r\n\r\n") + 4), body);
    EXPECT_EQ(download->GetUploadProgress(), 1.0f);
    EXPECT_EQ(download->GetProgress(), 1.0f);
}

TEST_F(WWWTest, StalledServerEndsTheTransferInsteadOfHangingTheReader)
{
    GetWWWSettings().lowSpeedTimeSeconds = 1;
    GetWWWSettings().lowSpeedLimitBytesPerSecond = 100;
    Held download(m_Server.URL("/stall"));
    download->GetData();
    EXPECT_NE(download.Error().find("Operation too slow"), std::string::npos) << download.Error();
    // A failed download holds no data (its first bytes are no use to anybody).
    EXPECT_EQ(download->GetSize(), 0u);
}

TEST_F(WWWTest, DownloadsBeyondTheSizeLimitFail)
{
    GetWWWSettings().maxDownloadSize = 100000;
    Held within(m_Server.URL("/big/100000"));
    EXPECT_EQ(within->GetSize(), 100000u);
    EXPECT_EQ(within.Error(), "<none>");
    Held beyond(m_Server.URL("/big/100001"));
    beyond->GetData();
    EXPECT_EQ(beyond.Error(), "The download is larger than the limit of 100000 bytes");
    EXPECT_LE(beyond->GetSize(), 100000u);
}

TEST_F(WWWTest, AResponseAnnouncingMoreThanTheLimitIsRefusedAtItsHeaders)
{
    // The server announces the length and then sends nothing more: a download that waited for
    // the limit to be reached would end on the stall instead.
    GetWWWSettings().maxDownloadSize = 100000;
    GetWWWSettings().lowSpeedTimeSeconds = 3;
    GetWWWSettings().lowSpeedLimitBytesPerSecond = 100;
    for (const char* length : {"100001", "2147483648", "1099511627776"})
    {
        Held over(m_Server.URL(std::string("/announce/") + length));
        over->GetData();
        EXPECT_EQ(over.Error(), "The download is larger than the limit of 100000 bytes") << length;
        EXPECT_EQ(over->GetSize(), 0u) << length;
    }
    // At the limit the download goes on (and here ends on the stall).
    Held at(m_Server.URL("/announce/100000"));
    at->GetData();
    EXPECT_NE(at.Error().find("Operation too slow"), std::string::npos) << at.Error();
}

TEST_F(WWWTest, ProgressAndETAWhileArriving)
{
    // Before the first byte of a download with a known size the time left is unknown.
    EXPECT_TRUE(std::isinf(ComputeDownloadETA(1000.0f, 0.0f, 0.0)));
    TestClock clock(10.0);
    // 250 of 1000 bytes in 5 s: 50 B/s, 15 s to go; elapsed is at least 0.1 s.
    EXPECT_FLOAT_EQ(ComputeDownloadETA(1000.0f, 250.0f, -5.0 + GetRealtimeSinceStartup()), 15.0f);
    EXPECT_FLOAT_EQ(ComputeDownloadETA(1000.0f, 100.0f, GetRealtimeSinceStartup()), 0.9f);

    Held download(m_Server.URL("/trickle"));
    ASSERT_TRUE(WaitUntil([&] { return download->GetSizeNoWait() >= 4096; }));
    EXPECT_FALSE(download->IsDone());
    EXPECT_GT(download->GetProgress(), 0.0f);
    EXPECT_LT(download->GetProgress(), 0.01f);
    EXPECT_GT(download->GetETA(), 1.0f);
    LogCapture log;
    EXPECT_FALSE(download->IsReadyForLoading());
    EXPECT_TRUE(log.Contains("You are trying to load data from a www stream which has not completed the download "
                             "yet.\nYou need to yield the download or wait until isDone returns true."));
    EXPECT_EQ(download->GetError(), nullptr);
}

TEST_F(WWWTest, ReleasingFreesTheDownloadOnce)
{
    // A finished download goes with its last reference at once.
    m_Server.SetFile("text", "x");
    WWW* finished = WWW::Create(m_Server.URL("/file/text").c_str(), nullptr, -1, WWWHeaders());
    finished->Retain();
    finished->Retain();
    finished->GetData();
    finished->Release();
    EXPECT_EQ(GetLiveWWWCount(), m_Baseline + 1);
    finished->Release();
    EXPECT_EQ(GetLiveWWWCount(), m_Baseline);

    // A running one is aborted, and its worker frees it when the transfer returns; the
    // server sees the connection close.
    for (int i = 0; i < 4; i++)
    {
        WWW* running = WWW::Create(m_Server.URL("/trickle").c_str(), nullptr, -1, WWWHeaders());
        running->Retain();
        ASSERT_TRUE(WaitUntil([&] { return running->GetSizeNoWait() > 0; }));
        EXPECT_FALSE(running->IsDone());
        running->Release();
    }
    EXPECT_TRUE(WaitUntil([&] { return GetLiveWWWCount() == m_Baseline; }));
    EXPECT_TRUE(WaitUntil([&] { return m_Server.FinishedConnections() == 5; }));
}

// Threads of this process.
size_t ThreadCount()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        count++;
    }
    return count;
}

// Downloads that never end and barely move (a byte every half second, never slow enough to
// count as stalled) hold up nothing but themselves: a small file or a local one asked for
// after eight of them is there as soon as its own transfer allows.
TEST_F(WWWTest, SlowEndlessDownloadsHoldUpNoOther)
{
    m_Server.SetFile("text", "not held up");
    TempFolder folder("www-behind-drips");
    const std::string local = Bytes(3 << 20);
    std::ofstream(folder / "level.bin", std::ios::binary) << local;
    GetWWWSettings().localFileFolder = folder.Path();

    std::vector<std::unique_ptr<Held>> drips = StartDrips(8);
    ASSERT_TRUE(HaveAllStarted(drips));
    Held small(m_Server.URL("/file/text"));
    Held file("file://" + (folder / "level.bin"));
    // Nothing else waits on this machine's two cores meanwhile: the limit holds under load.
    ASSERT_TRUE(WaitUntil([&] { return small->IsDone() && file->IsDone(); }, 2.0));
    EXPECT_EQ(small.Data(), "not held up");
    EXPECT_TRUE(file.Data() == local) << file->GetSize();
    for (const auto& drip : drips)
    {
        EXPECT_FALSE(drip->Get()->IsDone());
        EXPECT_EQ(drip->Get()->GetError(), nullptr);
    }
}

// However many downloads run, they run at once and on the same few threads; letting them go
// mid-transfer frees each and closes its connection.
TEST_F(WWWTest, ManyDownloadsRunAtOnceOnFewThreads)
{
    const size_t threadsBefore = ThreadCount();
    std::vector<std::unique_ptr<Held>> drips = StartDrips(40);
    ASSERT_TRUE(HaveAllStarted(drips));
    // The server serves each connection on a thread of its own; the downloads add one thread
    // for their transfers (and one may be left over from the test before).
    const size_t serving = (size_t)(m_Server.AcceptedConnections() - m_Server.FinishedConnections());
    EXPECT_EQ(serving, 40u);
    EXPECT_LE(ThreadCount(), threadsBefore + serving + 2);
    drips.clear();
    EXPECT_TRUE(WaitUntil([&] { return GetLiveWWWCount() == m_Baseline; }));
    EXPECT_TRUE(WaitUntil([&] { return m_Server.FinishedConnections() == 40; }));
}

// What downloads hold together is bounded: one that would take them past the bound ends with
// an error and lets go of its data, so that the others can finish; the room comes back as
// downloads are freed.
TEST_F(WWWTest, DownloadsTogetherStayWithinTheTotalLimit)
{
    GetWWWSettings().maxTotalDownloadSize = 150000;
    auto first = std::make_unique<Held>(m_Server.URL("/big/100000"));
    auto second = std::make_unique<Held>(m_Server.URL("/big/100000"));
    first->Get()->GetData();
    second->Get()->GetData();
    const std::string expected = "The downloads together would hold more than the limit of 150000 bytes";
    const bool firstFailed = first->Error() == expected;
    Held& failed = firstFailed ? *first : *second;
    Held& whole = firstFailed ? *second : *first;
    EXPECT_EQ(failed.Error(), expected);
    EXPECT_EQ(failed->GetSize(), 0u);
    EXPECT_EQ(whole.Error(), "<none>");
    EXPECT_EQ(whole->GetSize(), 100000u);
    // A finished download still holds its data: there is room for 50000 more bytes, not more.
    Held third(m_Server.URL("/big/60000"));
    third->GetData();
    EXPECT_EQ(third.Error(), expected);
    first.reset();
    second.reset();
    Held fourth(m_Server.URL("/big/140000"));
    EXPECT_EQ(fourth->GetSize(), 140000u);
    EXPECT_EQ(fourth.Error(), "<none>");
}

// A download that failed holds no data: two that ran into the size limit leave the whole
// total to the downloads after them, from a server and from a local file.
TEST_F(WWWTest, FailedDownloadsGiveBackTheirShareOfTheTotal)
{
    const size_t limit = 64 * 1024;
    GetWWWSettings().maxDownloadSize = limit;
    // Two downloads at the size limit fill it (as two at 1 GiB fill the 2 GiB by default).
    GetWWWSettings().maxTotalDownloadSize = 2 * limit;
    TempFolder folder("www-after-failures");
    GetWWWSettings().localFileFolder = folder.Path();
    const std::string bytes = Bytes(40000);
    std::ofstream(folder / "level.bin", std::ios::binary) << bytes;
    m_Server.SetFile("level.bin", bytes);

    // Endless, as far as the limit goes; still held by the game.
    Held first(m_Server.URL("/big/1000000000")), second(m_Server.URL("/big/1000000000"));
    for (const Held* endless : {&first, &second})
    {
        (*endless)->GetData();
        EXPECT_EQ(endless->Error(), "The download is larger than the limit of 65536 bytes");
        EXPECT_EQ((*endless)->GetSize(), 0u);
    }
    Held fromServer(m_Server.URL("/file/level.bin"));
    Held fromFile("file://" + (folder / "level.bin"));
    for (const Held* after : {&fromServer, &fromFile})
    {
        EXPECT_TRUE(after->Data() == bytes) << (*after)->GetSize();
        EXPECT_EQ(after->Error(), "<none>");
    }
}

// Descriptors open in this process.
size_t OpenDescriptorCount()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        count++;
    }
    return count;
}

// The soft limit on open descriptors lowered for a test, put back when the holder goes.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_Saved);
        rlimit lowered = m_Saved;
        lowered.rlim_cur = soft;
        m_Set = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_Saved); }
    bool Set() const { return m_Set; }

private:
    rlimit m_Saved{};
    bool m_Set = false;
};

// However many downloads a stalled server holds, the player keeps descriptors for everything
// else: the open connections stay within a bound drawn from the descriptor limit (an eighth
// of it), one server gets at most half of them, and the downloads past that wait their turn.
// A download from another server, a local file and the game's own files open meanwhile.
TEST_F(WWWTest, StalledDownloadsLeaveDescriptorsForEverythingElse)
{
    TempFolder folder("www-descriptors");
    GetWWWSettings().localFileFolder = folder.Path();
    std::ofstream(folder / "level.bin", std::ios::binary) << Bytes(6000);
    LocalHttpServer other;
    other.SetFile("text", "not held up");
    {
        // The common soft limit of 1,024 descriptors halved: 64 connections, 32 to one server.
        DescriptorLimit limit(512);
        ASSERT_TRUE(limit.Set());
        ASSERT_LT(OpenDescriptorCount(), 200u);
        std::vector<std::unique_ptr<Held>> stalled;
        for (int i = 0; i < 600; i++)
            stalled.push_back(std::make_unique<Held>(m_Server.URL("/stall")));
        ASSERT_TRUE(WaitUntil([&] { return m_Server.AcceptedConnections() >= 32; }));

        Held fast(other.URL("/file/text"));
        Held file("file://" + (folder / "level.bin"));
        EXPECT_EQ(fast.Data(), "not held up");
        EXPECT_EQ(fast.Error(), "<none>");
        EXPECT_TRUE(file.Data() == Bytes(6000)) << file.Error();
        {
            std::ofstream own(folder / "saved.txt");
            own << "the game's own file";
            EXPECT_TRUE(own.good());
        }
        EXPECT_EQ(std::ifstream(folder / "saved.txt").good(), true);
        EXPECT_EQ(m_Server.AcceptedConnections(), 32);
        for (size_t i = 32; i < stalled.size(); i++)
        {
            EXPECT_FALSE(stalled[i]->Get()->IsDone());
            EXPECT_EQ(stalled[i]->Get()->GetError(), nullptr);
        }

        // Letting the running ones go lets the next ones in.
        stalled.erase(stalled.begin(), stalled.begin() + 32);
        EXPECT_TRUE(WaitUntil([&] { return m_Server.AcceptedConnections() >= 64; }));
        EXPECT_LE(m_Server.AcceptedConnections(), 64);
        EXPECT_EQ(stalled[0]->Get()->GetError(), nullptr);
    }
}

// Bytes this process has read with read calls so far.
size_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    size_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

// A file of that size that takes no disk space: reading it costs only the copy.
bool MakeSparseFile(const std::string& path, off_t size)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool made = file >= 0 && ftruncate(file, size) == 0;
    if (file >= 0)
        close(file);
    return made;
}

// A local file over the size limit is refused before anything of it is read (its size is
// known first), and a large local read holds up no other: a small file asked for after it is
// there while the large one still runs.
TEST_F(WWWTest, LargeLocalFilesHoldUpNoOtherRead)
{
    TempFolder folder("www-large-local");
    GetWWWSettings().localFileFolder = folder.Path();
    ASSERT_TRUE(MakeSparseFile(folder / "over.bin", 2000000000));
    ASSERT_TRUE(MakeSparseFile(folder / "large.bin", (off_t)GetWWWSettings().maxDownloadSize));
    std::ofstream(folder / "small.txt") << "small";
    {
        const size_t readBefore = BytesReadSoFar();
        Held over("file://" + (folder / "over.bin"));
        Held small("file://" + (folder / "small.txt"));
        over->GetData();
        EXPECT_EQ(over->GetSize(), 0u);
        EXPECT_EQ(over.Error(), "The download is larger than the limit of 1073741824 bytes");
        EXPECT_LT(BytesReadSoFar() - readBefore, (size_t)1 << 20);
        EXPECT_EQ(small.Data(), "small");
    }
    Held large("file://" + (folder / "large.bin"));
    Held small("file://" + (folder / "small.txt"));
    ASSERT_TRUE(WaitUntil([&] { return small->IsDone(); }, 30.0));
    EXPECT_FALSE(large->IsDone());
    EXPECT_EQ(small.Data(), "small");
}

// A response whose headers never end is refused as too large, whether it is one header line
// that never ends or header lines without end: not as a lack of memory.
TEST_F(WWWTest, EndlessResponseHeadersAreReportedAsTooLarge)
{
    for (const char* path : {"/endless-headers", "/endless-header"})
    {
        SCOPED_TRACE(path);
        Held download(m_Server.URL(path));
        download->GetData();
        EXPECT_EQ(download->GetSize(), 0u);
        EXPECT_EQ(download.Error().rfind("Too large response headers: ", 0), 0u) << download.Error();
    }
}

TEST_F(WWWTest, ManyDownloadsAllArriveWhole)
{
    std::vector<std::unique_ptr<Held>> downloads;
    for (int i = 0; i < 40; i++)
    {
        m_Server.SetFile("n" + std::to_string(i), Bytes(100 + (size_t)i * 997));
        downloads.push_back(std::make_unique<Held>(m_Server.URL("/file/n" + std::to_string(i))));
    }
    // Some let go before their transfer starts, some while running, some after.
    for (int i = 0; i < 40; i += 4)
        downloads[(size_t)i].reset();
    for (int i = 0; i < 40; i++)
        if (downloads[(size_t)i] != nullptr)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(downloads[(size_t)i]->Data(), Bytes(100 + (size_t)i * 997));
        }
}

// A movie or a streamed clip reads the download through a data source that holds its own
// reference: the script's may go first.
TEST_F(WWWTest, DataSourceKeepsTheDownloadAlive)
{
    m_Server.SetFile("text", "abc");
    WWW* download = WWW::Create(m_Server.URL("/file/text").c_str(), nullptr, -1, WWWHeaders());
    download->Retain();
    download->GetData();
    std::shared_ptr<MovieDataSource> source = MakeWWWDataSource(download);
    download->Release();
    EXPECT_EQ(GetLiveWWWCount(), m_Baseline + 1);
    source->LockPartialData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source->GetDataNoWait()), source->GetSizeNoWait()), "abc");
    source->UnlockPartialData();
    EXPECT_TRUE(source->IsDone());
    EXPECT_EQ(source->GetETA(), 0.0f);
    source.reset();
    EXPECT_EQ(GetLiveWWWCount(), m_Baseline);
}

TEST_F(WWWTest, LocalFilesOnlyInsideTheDataFolder)
{
    TempFolder root("www");
    std::filesystem::create_directories(root / "Data/sub");
    std::ofstream(root / "Data/sub/level.txt") << "inside";
    std::ofstream(root / "secret.txt") << "outside";
    std::filesystem::create_symlink(root / "secret.txt", root / "Data/link.txt");
    GetWWWSettings().localFileFolder = root / "Data";
    const struct
    {
        std::string url;
        const char* data;
        const char* error;
    } cases[] = {
        {"file://" + (root / "Data/sub/level.txt"), "inside", "<none>"},
        {"file://localhost" + (root / "Data/sub/level%2etxt"), "inside", "<none>"},
        {"file://" + (root / "Data/../secret.txt"), "", "is outside the game's data folder"},
        {"file://" + (root / "Data/link.txt"), "", "is outside the game's data folder"},
        {"file://" + (root / "Data/none.txt"), "", "Couldn't open file"},
        {"file://" + (root / "Data/sub"), "", "Couldn't open file"},
        {"file://elsewhere" + (root / "Data/sub/level.txt"), "", "URL using bad/illegal format"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        Held download(c.url);
        EXPECT_EQ(download.Data(), c.data);
        EXPECT_NE(download.Error().find(c.error), std::string::npos) << download.Error();
    }
}

// A FIFO would hold the reader in its open until some writer came, and every caller waiting
// for the data with it: only regular files are read, and the refusal is at once.
TEST_F(WWWTest, LocalFIFOIsRefusedWithoutWaitingForAWriter)
{
    TempFolder root("www-fifo");
    GetWWWSettings().localFileFolder = root.Path();
    FifoWatch fifo(root / "pipe");
    ASSERT_TRUE(fifo.Made());
    Held download("file://" + (root / "pipe"));
    EXPECT_EQ(download.Data(), "");
    EXPECT_NE(download.Error().find("Couldn't open file"), std::string::npos) << download.Error();
    EXPECT_FALSE(fifo.Finish()) << "the read waited for a writer";
}

class WWWWaitTest : public WWWTest
{
protected:
    void SetUp() override
    {
        WWWTest::SetUp();
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
        m_Target = new GameObject();
    }
    void TearDown() override
    {
        UnpersistAndDeleteObject(m_Target);
        for (int slot : {ManagerTable::kDelayedCallManager, ManagerTable::kTimeManager})
        {
            GameManager* manager = GetManagerByIndex(slot);
            SetManagerByIndex(slot, nullptr);
            UnpersistAndDeleteObject(manager);
        }
        WWWTest::TearDown();
    }

    // One frame: time moves, then the passes after Update and LateUpdate.
    void Frame(double step)
    {
        TestClock::Advance(step);
        static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager))->Update();
        DelayedCallManager* calls = GetDelayedCallManager();
        calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    static void Continue(Object* target, void* userData)
    {
        static_cast<Journal*>(userData)->continued.push_back(target);
    }
    static void Cleanup(void* userData) { static_cast<Journal*>(userData)->cleanups++; }

    struct Journal
    {
        std::vector<Object*> continued;
        int cleanups = 0;
    };

    TestClock m_Clock{0.0};
    GameObject* m_Target = nullptr;
};

TEST_F(WWWWaitTest, ContinuesOnceAtThePollAfterTheDownloadIsDone)
{
    GetWWWSettings().lowSpeedTimeSeconds = 1;
    GetWWWSettings().lowSpeedLimitBytesPerSecond = 100;
    Journal journal;
    WWW* download = WWW::Create(m_Server.URL("/stall").c_str(), nullptr, -1, WWWHeaders());
    download->Retain();
    WaitForDownload(download, &Continue, m_Target, &journal, &Cleanup);
    // The wait holds the download: the caller's reference may go meanwhile.
    download->Release();
    for (int i = 0; i < 10; i++)
        Frame(0.02);
    EXPECT_TRUE(journal.continued.empty());
    ASSERT_TRUE(WaitUntil([&] { return download->IsDone(); }));
    // Polls come every 0.2 s.
    Frame(0.05);
    Frame(0.2);
    ASSERT_EQ(journal.continued.size(), 1u);
    EXPECT_EQ(journal.continued[0], m_Target);
    EXPECT_EQ(journal.cleanups, 1);
    for (int i = 0; i < 20; i++)
        Frame(0.1);
    EXPECT_EQ(journal.continued.size(), 1u);
    EXPECT_EQ(GetDelayedCallManager()->GetQueuedCallCount(), 0u);
}

TEST_F(WWWWaitTest, TargetGoingAwayCleansUpWithoutContinuing)
{
    m_Server.SetFile("text", "x");
    Journal journal;
    Held download(m_Server.URL("/file/text"));
    download->GetData();
    WaitForDownload(download.Get(), &Continue, m_Target, &journal, &Cleanup);
    UnpersistAndDeleteObject(m_Target);
    m_Target = new GameObject();
    Frame(0.3);
    EXPECT_TRUE(journal.continued.empty());
    EXPECT_EQ(journal.cleanups, 1);
}
} // namespace
