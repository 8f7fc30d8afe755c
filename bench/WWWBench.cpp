// Downloads over loopback from the test server. A 100 MB download through a WWW (the transfer
// thread, growing buffer, progress) against bare libcurl writing into a buffer reserved for the
// whole size, in the same program and from the same server. A small download beside eight that
// never end and barely move, against the same download alone. A hundred downloads too slow for
// the low-speed limit, against one: they end together, not in turns.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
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
} // namespace
