#include "Runtime/Misc/CaptureScreenshot.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void NoWindowRect(float& x, float& y, float& width, float& height)
{
    x = y = width = height = 0.0f;
}
bool NoScreenRead(int, int, int, int, UInt8*)
{
    return false;
}

std::string& PendingPath()
{
    static std::string path;
    return path;
}

// Set for a script's request: the pending path is then a name inside this folder.
std::string& ConfinedFolder()
{
    static std::string folder;
    return folder;
}

// Opens `name` under `folder` for writing, one component at a time, refusing symbolic links
// at every step, so the file cannot end up outside the folder. -1 on failure.
int OpenConfinedForWriting(const std::string& folder, const std::string& name)
{
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (directory >= 0)
    {
        const size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos)
        {
            const int file =
                openat(directory, component.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            close(directory);
            return file;
        }
        start = slash + 1;
        if (component.empty() || component == ".")
            continue;
        const int next = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(directory);
        directory = next;
    }
    return -1;
}

// Rows are written top down; the pixels are stored bottom row first.
bool WriteRGB24AsPNG(FILE* file, int width, int height, const UInt8* rgbBottomUp)
{
    if (GetScreenshotServices().encodeRGB24AsPNG != nullptr)
    {
        std::vector<UInt8> png;
        if (!GetScreenshotServices().encodeRGB24AsPNG(width, height, rgbBottomUp, png))
            return false;
        return fwrite(png.data(), 1, png.size(), file) == png.size();
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    // A negative row stride walks the buffer from its last row.
    const png_int_32 stride = -(png_int_32)(width * 3);
    const int ok = png_image_write_to_stdio(&image, file, 0, rgbBottomUp, stride, nullptr);
    png_image_free(&image);
    return ok != 0;
}

// A script's file inside its folder, or false when it cannot be made there.
bool WriteConfinedRGB24AsPNGFile(const std::string& folder, const std::string& name, int width, int height,
                                 const UInt8* rgbBottomUp)
{
    if (width <= 0 || height <= 0 || rgbBottomUp == nullptr)
        return false;
    const int descriptor = OpenConfinedForWriting(folder, name);
    FILE* file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr)
    {
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    const bool ok = WriteRGB24AsPNG(file, width, height, rgbBottomUp);
    return fclose(file) == 0 && ok;
}
} // namespace

ScreenshotServices& GetScreenshotServices()
{
    static ScreenshotServices services = GetDefaultScreenshotServices();
    return services;
}

ScreenshotServices GetDefaultScreenshotServices()
{
    return ScreenshotServices{&NoWindowRect, &NoScreenRead, nullptr};
}

void SetPendingScreenshotPath(const std::string& path)
{
    PendingPath() = path;
    ConfinedFolder().clear();
}

bool IsConfinedScreenshotName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.back() == '/')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    for (size_t start = 0;;)
    {
        const size_t slash = name.find('/', start);
        if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0)
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool SetPendingScriptScreenshotPath(const std::string& name)
{
    if (!IsConfinedScreenshotName(name))
    {
        ErrorString("Screen shots are written inside the data folder; '" + name + "' is not a name there");
        return false;
    }
    PendingPath() = name;
    ConfinedFolder() = GetPlayerDataFolder();
    return true;
}

const std::string& GetPendingScreenshotPath()
{
    return PendingPath();
}

bool WriteRGB24AsPNGFile(const std::string& path, int width, int height, const UInt8* rgbBottomUp)
{
    if (width <= 0 || height <= 0 || rgbBottomUp == nullptr)
        return false;
    FILE* file = fopen(MakeAbsolutePath(path).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = WriteRGB24AsPNG(file, width, height, rgbBottomUp);
    return fclose(file) == 0 && ok;
}

void CaptureScreenshotIfRequested()
{
    std::string& pending = PendingPath();
    if (pending.empty())
        return;

    const ScreenshotServices& services = GetScreenshotServices();
    float fx = 0.0f, fy = 0.0f, fw = 0.0f, fh = 0.0f;
    services.getWindowRect(fx, fy, fw, fh);
    const int x = (int)fx, y = (int)fy, w = (int)fw, h = (int)fh;

    std::vector<UInt8> rgba;
    bool readOK = true;
    if (w > 0 && h > 0)
    {
        rgba.resize((size_t)w * (size_t)h * 4);
        readOK = services.readScreenPixels(x, y, w, h, rgba.data());
    }

    if (readOK)
    {
        std::vector<UInt8> rgb(rgba.size() / 4 * 3);
        for (size_t src = 0, dst = 0; src < rgba.size(); src += 4, dst += 3)
        {
            rgb[dst] = rgba[src];
            rgb[dst + 1] = rgba[src + 1];
            rgb[dst + 2] = rgba[src + 2];
        }
        const UInt8* pixels = rgb.empty() ? nullptr : rgb.data();
        const bool written = ConfinedFolder().empty()
                                 ? WriteRGB24AsPNGFile(pending, w, h, pixels)
                                 : WriteConfinedRGB24AsPNGFile(ConfinedFolder(), pending, w, h, pixels);
        if (!written)
            ErrorString(FormatToString("Failed to write screen shot to '%s'", pending.c_str()));
    }
    else
    {
        ReportLogEntry("Failed to capture screen shot", 0, "Runtime/Misc/CaptureScreenshot", 36, kLogError);
    }

    // A failed capture is not retried.
    pending.clear();
    ConfinedFolder().clear();
}
