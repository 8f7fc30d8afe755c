// Runs a fuzz entry point once over each kept input: the crash inputs the fuzzer found stay
// regression tests of the ordinary test build, with no fuzzing engine needed.
//   replay_<target> <file or folder>...
// Fails when an input crashes (the sanitizers abort) or when no input was found at all, so
// that a moved or emptied folder cannot pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; i++)
    {
        const std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error))
        {
            for (const auto& entry : std::filesystem::directory_iterator(arg, error))
            {
                if (entry.is_regular_file(error))
                    inputs.push_back(entry.path());
            }
        }
        else if (std::filesystem::is_regular_file(arg, error))
            inputs.push_back(arg);
        if (error || !std::filesystem::exists(arg))
        {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());

    std::vector<uint8_t> bytes;
    for (const auto& input : inputs)
    {
        if (!ReadWholeFile(input, bytes))
        {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        // Printed first: a crash names the input that caused it.
        std::printf("replaying %s (%zu bytes)\n", input.filename().c_str(), bytes.size());
        std::fflush(stdout);
        // A copy of exactly the input's size, so that reads past its end are caught.
        std::vector<uint8_t> exact(bytes);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
