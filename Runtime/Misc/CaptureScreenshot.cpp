#include "Runtime/Misc/CaptureScreenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
void NoWindowRect(float& x, float& y, float& width, float& height)
{
    x = y = width = height = 0.0f;
}

// Rows are written top down; the pixels are stored bottom row first.
bool EncodeRGB24AsPNGWithLibpng(int width, int height, const UInt8* rgbBottomUp, std::vector<UInt8>& png)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    // A negative row stride walks the buffer from its last row.
    const png_int_32 stride = -(png_int_32)(width * 3);
    png_alloc_size_t size = 0;
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgbBottomUp, stride, nullptr) != 0;
    if (ok)
    {
        png.resize(size);
        ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgbBottomUp, stride, nullptr) != 0;
        png.resize(ok ? size : 0);
    }
    png_image_free(&image);
    return ok;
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

// Opens the folder that holds `name` under `folder`, one component at a time, refusing
// symbolic links at every step, so nothing written there ends up outside `folder`. `leaf`
// gets the name's last component. -1 on failure.
int OpenConfinedFolder(const std::string& folder, const std::string& name, std::string& leaf)
{
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (directory >= 0)
    {
        const size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos)
        {
            leaf = component;
            return directory;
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

const UInt8 kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A screen shot takes a free name or replaces an earlier picture: a regular file that is a
// PNG. Anything else there (a game's file, a FIFO that would block the writer, a link) stays.
bool MayReplace(int directory, const std::string& leaf)
{
    struct stat info;
    if (fstatat(directory, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    const int file = openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    UInt8 head[sizeof(kPNGSignature)] = {};
    const bool png = fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
                     read(file, head, sizeof(head)) == (ssize_t)sizeof(head) &&
                     std::memcmp(head, kPNGSignature, sizeof(head)) == 0;
    close(file);
    return png;
}

bool WriteRGB24AsPNG(FILE* file, int width, int height, const UInt8* rgbBottomUp)
{
    std::vector<UInt8> png;
    if (!GetScreenshotServices().encodeRGB24AsPNG(width, height, rgbBottomUp, png))
        return false;
    return fwrite(png.data(), 1, png.size(), file) == png.size();
}

// Writes the picture as `leaf` in the open folder: into a new temporary beside it, then
// renamed over the name, so the name itself is never opened for writing (a hard link at it
// loses the link, never the file it shares) and a half-written picture never replaces one.
bool WritePictureReplacing(int directory, const std::string& leaf, int width, int height, const UInt8* rgbBottomUp)
{
    if (width <= 0 || height <= 0 || rgbBottomUp == nullptr || leaf.empty() || !MayReplace(directory, leaf))
        return false;
    static unsigned counter = 0;
    std::string temp;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; attempt++)
    {
        temp = "." + leaf + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        descriptor = openat(directory, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno != EEXIST)
            return false;
    }
    FILE* file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr)
    {
        if (descriptor >= 0)
        {
            close(descriptor);
            unlinkat(directory, temp.c_str(), 0);
        }
        return false;
    }
    bool ok = WriteRGB24AsPNG(file, width, height, rgbBottomUp);
    ok = fclose(file) == 0 && ok;
    if (ok)
        ok = renameat(directory, temp.c_str(), directory, leaf.c_str()) == 0;
    if (!ok)
        unlinkat(directory, temp.c_str(), 0);
    return ok;
}

// A script's file inside its folder, or false when it cannot be made there.
bool WriteConfinedRGB24AsPNGFile(const std::string& folder, const std::string& name, int width, int height,
                                 const UInt8* rgbBottomUp)
{
    std::string leaf;
    const int directory = OpenConfinedFolder(folder, name, leaf);
    if (directory < 0)
        return false;
    const bool ok = WritePictureReplacing(directory, leaf, width, height, rgbBottomUp);
    close(directory);
    return ok;
}

// The files of the game a script's picture must never take the place of: the levels and the
// assemblies. Any other file there is kept by the rule that only pictures are replaced.
bool IsGameFileName(const std::string& name)
{
    std::vector<std::string> components;
    for (size_t start = 0; start <= name.size();)
    {
        const size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty() && component != ".")
            components.push_back(component);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (components.empty())
        return false;
    if (components.front() == "Managed")
        return true;
    if (components.size() > 1)
        return false;
    const std::string& file = components.front();
    return file == "mainData" || (file.size() > 5 && file.compare(0, 5, "level") == 0 &&
                                  file.find_first_not_of("0123456789", 5) == std::string::npos);
}
} // namespace

ZORVA_SEAM_STORAGE(ScreenshotServices)

ScreenshotServices GetDefaultScreenshotServices()
{
    ScreenshotServices table;
    ZORVA_SCREENSHOT_SERVICES(ZORVA_SEAM_NOTHING)
    table.getWindowRect = &NoWindowRect;
    table.encodeRGB24AsPNG = &EncodeRGB24AsPNGWithLibpng;
    return table;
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
    if (IsGameFileName(name))
    {
        ErrorString("Screen shots never replace the game's own files; '" + name + "' is one of them");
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
    const std::string absolute = MakeAbsolutePath(path);
    const size_t slash = absolute.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : absolute.substr(0, slash);
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    const bool ok = WritePictureReplacing(directory, absolute.substr(slash + 1), width, height, rgbBottomUp);
    close(directory);
    return ok;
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
