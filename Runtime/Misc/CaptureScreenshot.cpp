#include "Runtime/Misc/CaptureScreenshot.h"

#include <cstring>
#include <png.h>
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
} // namespace

ScreenshotServices& GetScreenshotServices()
{
    static ScreenshotServices services = {&NoWindowRect, &NoScreenRead};
    return services;
}

void SetPendingScreenshotPath(const std::string& path)
{
    PendingPath() = path;
}

const std::string& GetPendingScreenshotPath()
{
    return PendingPath();
}

bool WriteRGB24AsPNGFile(const std::string& path, int width, int height, const UInt8* rgbBottomUp)
{
    if (width <= 0 || height <= 0 || rgbBottomUp == nullptr)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    // A negative row stride walks the buffer from its last row: PNG rows go top down.
    const png_int_32 stride = -(png_int_32)(width * 3);
    const std::string absolute = MakeAbsolutePath(path);
    const int ok = png_image_write_to_file(&image, absolute.c_str(), 0, rgbBottomUp, stride, nullptr);
    png_image_free(&image);
    return ok != 0;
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
        if (!WriteRGB24AsPNGFile(pending, w, h, rgb.empty() ? nullptr : rgb.data()))
            ErrorString(FormatToString("Failed to write screen shot to '%s'", pending.c_str()));
    }
    else
    {
        ReportLogEntry("Failed to capture screen shot", 0, "Runtime/Misc/CaptureScreenshot", 36, kLogError);
    }

    // A failed capture is not retried.
    pending.clear();
}
