/*
 * Answers questions about the machine from uname, /proc/cpuinfo and sysconf, asking the system
 * afresh at each call. A source that fails gives a plain fallback ("Unknown", one processor, 0
 * megabytes) instead of an error. Reading the processor file and picking the brand out of its text
 * are separate steps, so the parser accepts text from anywhere.
 */
#include "PlatformDependent/Linux/SystemInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

std::string GetOperatingSystemString()
{
    int major = 0, minor = 0, patch = 0;
    struct utsname name;
    // A release of "5.15.0-91-generic" gives 5.15.0. Numbers that sscanf cannot read stay 0, so a
    // failed uname ends as "Linux 0.0.0".
    if (uname(&name) == 0)
        sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
    char text[64];
    snprintf(text, sizeof(text), "Linux %i.%i.%i", major, minor, patch);
    return text;
}

std::string ProcessorBrandFromCpuInfo(const std::string& cpuInfo)
{
    size_t line = 0;
    while (line < cpuInfo.size())
    {
        size_t end = cpuInfo.find('\n', line);
        if (end == std::string::npos)
            end = cpuInfo.size();
        const size_t colon = cpuInfo.find(':', line);
        if (cpuInfo.compare(line, 10, "model name") == 0 && colon != std::string::npos && colon < end)
        {
            const std::string value = cpuInfo.substr(colon + 1, end - colon - 1);
            const size_t first = value.find_first_not_of(" \t");
            const size_t last = value.find_last_not_of(" \t\r");
            if (first == std::string::npos)
                break;
            // Brands are padded with runs of blanks; each run keeps only its last character.
            std::string brand;
            // At i == last the next index is at most the string's length, where a const string
            // reads as a null character, so the look-ahead needs no bounds check.
            for (size_t i = first; i <= last; i++)
                if (!(isspace((unsigned char)value[i]) && isspace((unsigned char)value[i + 1])))
                    brand += value[i];
            return brand;
        }
        line = end + 1;
    }
    return "Unknown";
}

std::string GetProcessorTypeString()
{
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (file == nullptr)
        return "Unknown";
    std::string text;
    char buffer[4096];
    size_t read;
    // Read until nothing more comes: files under /proc report no usable size beforehand.
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, read);
    fclose(file);
    return ProcessorBrandFromCpuInfo(text);
}

int GetProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (int)count : 1;
}

int GetPhysicalMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return (int)((unsigned long long)pages * (unsigned long long)pageSize / (1024ull * 1024ull));
}
