// Downloads over loopback from the test server. A 100 MB download through a WWW (the transfer
// thread, growing buffer, progress) against bare libcurl writing into a buffer reserved for the
// whole size, in the same program and from the same server. A small download beside eight that
// never end and barely move, against the same download alone. A hundred downloads too slow for
// the low-speed limit, against one: they end together, not in turns. A small local file read
// while a large one is being read, and a local file over the size limit, against the small
// file alone: the large read holds up nothing, and the one over the limit is refused unread.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Network/WWW.h"
#include "Tests/Network/LocalHttpServer.h"

namespace
{
constexpr size_t kBytes = 100u * 1024u * 1024u;

LocalHttpServer& Server()
{
    static LocalHttpServer server;
    return server;
}

size_t AppendToVector(char* bytes, size_t size, size_t count, void* userData)
{
    std::vector<char>* data = static_cast<std::vector<char>*>(userData);
    data->insert(data->end(), bytes, bytes + size * count);
    return size * count;
}

void BM_RawCurlDownload100MB(benchmark::State& state)
{
    const std::string url = Server().URL("/big/" + std::to_string(kBytes));
    for (auto _ : state)
    {
        // The cheapest raw form: the whole size reserved up front.
        std::vector<char> data;
        data.reserve(kBytes);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToVector);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &data);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (data.size() != kBytes)
            state.SkipWithError("short download");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBytes));
}
BENCHMARK(BM_RawCurlDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WWWDownload100MB(benchmark::State& state)
{
    const std::string url = Server().URL("/big/" + std::to_string(kBytes));
    for (auto _ : state)
    {
        WWW* download = WWW::Create(url.c_str(), nullptr, -1, WWWHeaders());
        download->Retain();
        benchmark::DoNotOptimize(download->GetData());
        if (download->GetSize() != kBytes || download->GetError() != nullptr)
            state.SkipWithError("short download");
        download->Release();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBytes));
    state.SetLabel("baseline BM_RawCurlDownload100MB");
}
BENCHMARK(BM_WWWDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Retained downloads, let go together.
struct Downloads
{
    std::vector<WWW*> all;
    ~Downloads()
    {
        for (WWW* download : all)
            download->Release();
    }
    void Add(const std::string& url)
    {
        all.push_back(WWW::Create(url.c_str(), nullptr, -1, WWWHeaders()));
        all.back()->Retain();
    }
};

void SmallDownloads(benchmark::State& state)
{
    Server().SetFile("small", std::string(10000, 's'));
    const std::string url = Server().URL("/file/small");
    for (auto _ : state)
    {
        WWW* download = WWW::Create(url.c_str(), nullptr, -1, WWWHeaders());
        download->Retain();
        if (download->GetSize() != 10000 || download->GetError() != nullptr)
            state.SkipWithError("short download");
        download->Release();
    }
}

void BM_SmallDownload(benchmark::State& state)
{
    SmallDownloads(state);
}
BENCHMARK(BM_SmallDownload)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SmallDownloadBesideEightDrips(benchmark::State& state)
{
    // A byte every half second: never slow enough for the low-speed limit.
    Downloads drips;
    for (int i = 0; i < 8; i++)
        drips.Add(Server().URL("/drip"));
    for (WWW* drip : drips.all)
        while (drip->GetSizeNoWait() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SmallDownloads(state);
    state.SetLabel("baseline BM_SmallDownload");
}
BENCHMARK(BM_SmallDownloadBesideEightDrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SlowDownloadsEnd(benchmark::State& state)
{
    // Drips move 2 bytes a second: under this limit each ends after its second.
    WWWSettings& settings = GetWWWSettings();
    const WWWSettings saved = settings;
    settings.lowSpeedLimitBytesPerSecond = 100;
    settings.lowSpeedTimeSeconds = 1;
    const int count = (int)state.range(0);
    for (auto _ : state)
    {
        Downloads slow;
        for (int i = 0; i < count; i++)
            slow.Add(Server().URL("/drip"));
        for (WWW* download : slow.all)
            if (download->GetData() == nullptr || download->GetError() == nullptr)
                state.SkipWithError("a slow download did not fail");
    }
    settings = saved;
    if (count > 1)
        state.SetLabel("baseline BM_SlowDownloadsEnd/1");
}
BENCHMARK(BM_SlowDownloadsEnd)->Arg(1)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder of local files for the downloads to read: a small one, one at the size limit and one
// over it, the two large ones sparse (they take no disk space and read as zeros).
class LocalFiles
{
public:
    LocalFiles()
    {
        char pattern[] = "/tmp/zorva-wwwbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_Folder = pattern;
        std::ofstream(m_Folder + "/small.txt") << std::string(6000, 's');
        const size_t limit = GetWWWSettings().maxDownloadSize;
        m_Made = Sparse("large.bin", (off_t)limit) && Sparse("over.bin", (off_t)(2 * limit));
        GetWWWSettings().localFileFolder = m_Folder;
    }
    ~LocalFiles()
    {
        GetWWWSettings().localFileFolder.clear();
        std::error_code ignored;
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder, ignored);
    }
    bool Made() const { return m_Made; }
    std::string URL(const char* name) const { return "file://" + m_Folder + "/" + name; }

private:
    bool Sparse(const char* name, off_t size) const
    {
        const int file = open((m_Folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool made = file >= 0 && ftruncate(file, size) == 0;
        if (file >= 0)
            close(file);
        return made;
    }

    std::string m_Folder;
    bool m_Made = false;
};

// Reads the small file to its end; false when it did not arrive whole.
bool ReadSmallFile(const LocalFiles& files)
{
    WWW* small = WWW::Create(files.URL("small.txt").c_str(), nullptr, -1, WWWHeaders());
    small->Retain();
    const bool whole = small->GetData() != nullptr && small->GetSize() == 6000 && small->GetError() == nullptr;
    small->Release();
    return whole;
}

void BM_SmallLocalFile(benchmark::State& state)
{
    LocalFiles files;
    for (auto _ : state)
        if (!files.Made() || !ReadSmallFile(files))
            state.SkipWithError("the small file did not arrive");
}
BENCHMARK(BM_SmallLocalFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SmallLocalFileBesideALargeOne(benchmark::State& state)
{
    LocalFiles files;
    for (auto _ : state)
    {
        // A file at the size limit (1 GiB), let go once the small one is there.
        Downloads large;
        large.Add(files.URL("large.bin"));
        if (!files.Made() || !ReadSmallFile(files))
            state.SkipWithError("the small file did not arrive");
    }
    state.SetLabel("baseline BM_SmallLocalFile");
}
BENCHMARK(BM_SmallLocalFileBesideALargeOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LocalFileOverTheLimit(benchmark::State& state)
{
    LocalFiles files;
    for (auto _ : state)
    {
        WWW* over = WWW::Create(files.URL("over.bin").c_str(), nullptr, -1, WWWHeaders());
        over->Retain();
        if (!files.Made() || over->GetData() == nullptr || over->GetError() == nullptr)
            state.SkipWithError("the file over the limit was not refused");
        over->Release();
    }
    state.SetLabel("baseline BM_SmallLocalFile");
}
BENCHMARK(BM_LocalFileOverTheLimit)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
