// A 100 MB download over loopback from the test server, through a WWW (worker thread, growing
// buffer, progress) against bare libcurl writing into a buffer reserved for the whole size, in
// the same program and from the same server.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <string>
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
} // namespace
