#include "PlatformDependent/Linux/SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

std::string GetOperatingSystemString()
{
    int major = 0, minor = 0, patch = 0;
    struct utsname name;
    if (uname(&name) == 0)
        sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
    char text[64];
    snprintf(text, sizeof(text), "Linux %i.%i.%i", major, minor, patch);
    return text;
}

std::string GetProcessorTypeString()
{
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (file == nullptr)
        return std::string();
    std::string result;
    char line[512];
    while (fgets(line, sizeof(line), file) != nullptr)
    {
        if (strncmp(line, "model name", 10) != 0)
            continue;
        const char* colon = strchr(line, ':');
        if (colon == nullptr)
            continue;
        result = colon + 1;
        break;
    }
    fclose(file);
    const size_t start = result.find_first_not_of(" \t");
    const size_t end = result.find_last_not_of(" \t\r\n");
    return start == std::string::npos ? std::string() : result.substr(start, end - start + 1);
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
