/*
 * Opens, reads and tests files through the C library and stat, placing relative paths under the
 * data folder where a function calls MakeAbsolutePath. File remembers where its handle stands, so
 * that sequential reads need no seek, and sets that position to -1 after a failed seek or read.
 * Seek, read and close errors in File are logged with text from GetFileErrorText; Open and the
 * free functions only return a failure value.
 */
#include "Runtime/Utilities/FileUtilities.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

std::string& GetPlayerDataFolder()
{
    // Built on the first call, so code running during static initialisation can use it too.
    static std::string folder;
    return folder;
}

void SetPlayerDataFolder(const std::string& path)
{
    GetPlayerDataFolder() = path;
}

std::string MakeAbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    return JoinPath(GetPlayerDataFolder(), path);
}

std::string GetFileErrorText(const std::string& operation, int errorNumber)
{
    // Each text set below holds exactly one %s, for the operation; the final FormatToString passes
    // no other argument.
    const char* format = nullptr;
    switch (errorNumber)
    {
    case EPERM: format = "%s failed because the operation was not permitted"; break;
    case ENOENT: format = "%s failed because the file or directory does not exist"; break;
    case EIO: format = "%s failed: I/O error updating directory"; break;
    case ENOMEM: format = "%s failed because there was not enough memory available"; break;
    case EACCES: format = "%s failed because permission for the file was denied"; break;
    case EFAULT: format = "%s failed: segmentation fault"; break;
    case EEXIST: format = "%s failed because the file already exists"; break;
    case EXDEV: format = "%s failed: to and from are on different file systems"; break;
    case ENOTDIR: format = "%s failed: from directory to non-directory"; break;
    case EISDIR: format = "%s failed: from non-directory to directory"; break;
    case EINVAL: format = "%s failed: from is a parent of to, or rename of . or .."; break;
    case ENOSPC:
        format = "%s failed because there is no disk space left. Please free some disk space and continue.";
        break;
    case EROFS: format = "%s failed: read only file system"; break;
    case ELOOP: format = "%s failed: too many symbolic links"; break;
    case ENAMETOOLONG: format = "%s failed because file name is too long"; break;
    case ENOTEMPTY: format = "%s failed: to is a directory and not empty"; break;
    case EDQUOT: format = "%s failed: quota limit reached"; break;
#ifdef EAUTH
    case EAUTH: format = "%s failed because of an authentication failure"; break;
#endif
#ifdef ENEEDAUTH
    case ENEEDAUTH: format = "%s failed because you need an authenticator"; break;
#endif
    default: return FormatToString("%s failed with error: %s", operation.c_str(), strerror(errorNumber));
    }
    return FormatToString(format, operation.c_str());
}

namespace
{
void ReportFileError(const std::string& operation, int errorNumber)
{
    ReportLogEntryString(GetFileErrorText(operation, errorNumber), 0, __FILE__, __LINE__, kLogError);
}
} // namespace

File::File() : m_Position(0), m_File(nullptr)
{
}

File::~File()
{
    if (m_File != nullptr)
        fclose(m_File);
}

bool File::Open(const std::string& path, int permission)
{
    Close();
    m_Path = path;
    // Reading and updating need an existing file; "wb" creates one or empties the one there.
    const char* mode = permission == kReadPermission ? "rb" : permission == kReadWritePermission ? "r+b" : "wb";
    m_File = fopen(MakeAbsolutePath(path).c_str(), mode);
    m_Position = 0;
    return m_File != nullptr;
}

int File::Read(int offset, void* buffer, int length)
{
    if (m_File == nullptr)
    {
        ReportLogEntry("Reading failed because the file was not opened", 0, __FILE__, __LINE__, kLogError);
        return 0;
    }
    // A negative length would become a huge size_t for fread.
    if (length <= 0 || offset < 0)
        return 0;

    // After 100 bytes read at 0 the position is 100, so a read at 100 goes on without seeking. A
    // position of -1 never matches, as negative offsets were turned away above.
    if (offset != m_Position)
    {
        if (fseek(m_File, offset, SEEK_SET) != 0)
        {
            // errno is saved first, because building and logging the message may call library
            // functions that change it.
            const int error = errno;
            m_Position = -1;
            ReportFileError("Seeking in file " + m_Path, error);
            return 0;
        }
        m_Position = offset;
    }

    const size_t read = fread(buffer, 1, static_cast<size_t>(length), m_File);
    // A short read at the end of the file is no error: asking for 100 bytes at 80 in a 100-byte
    // file returns 20 and leaves the position at 100.
    if (read == static_cast<size_t>(length) || !ferror(m_File))
    {
        // Past 2 GB the position is unknown to this 32-bit layer; the next read seeks.
        const SInt64 end = static_cast<SInt64>(m_Position) + static_cast<SInt64>(read);
        m_Position = end > INT_MAX ? -1 : static_cast<SInt32>(end);
        return static_cast<int>(read);
    }
    const int error = errno;
    // The error flag sticks to the stream; left set, it would make a later short read at the end
    // of the file look failed.
    clearerr(m_File);
    m_Position = -1;
    ReportFileError("Reading from file " + m_Path, error);
    return 0;
}

bool File::Close()
{
    if (m_File != nullptr)
    {
        if (fclose(m_File) != 0)
        {
            const int error = errno;
            ReportFileError("Closing file " + m_Path, error);
        }
        // After fclose the stream is invalid even if closing failed, so the handle must not be
        // closed or used again.
        m_File = nullptr;
    }
    // Cleared only now because the report above names the path.
    m_Path.clear();
    return true;
}

bool ReadFileToString(std::string& out, const std::string& path)
{
    FILE* file = fopen(MakeAbsolutePath(path).c_str(), "rb");
    if (file == nullptr)
        return false;

    // The -1 stands when seeking to the end fails, and takes the same exit as a failed ftell.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    // A folder opens on Linux and reports a bogus end position; anything beyond 32 bits
    // is outside this layer.
    if (size < 0 || size > INT_MAX || fseek(file, 0, SEEK_SET) != 0)
    {
        fclose(file);
        return false;
    }

    out.resize(static_cast<size_t>(size));
    // An empty file skips fread and succeeds with an empty string.
    const size_t read = size > 0 ? fread(&out[0], 1, static_cast<size_t>(size), file) : 0;
    fclose(file);
    if (read == static_cast<size_t>(size))
        return true;
    out.clear();
    return false;
}

int GetFileLength(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    if (status.st_size < 0 || status.st_size > INT_MAX)
        return 0;
    return static_cast<int>(status.st_size);
}

bool FileExistsAtPath(const std::string& path)
{
    // One stat stands in for resolving the path and querying its node flags: a path
    // that does not resolve is simply not there.
    struct stat status;
    // stat follows symbolic links, so a link to a file counts as one and a link to nothing does
    // not.
    if (stat(MakeAbsolutePath(path).c_str(), &status) != 0)
        return false;
    return !S_ISDIR(status.st_mode);
}

bool GetRealPath(const std::string& path, std::string& real)
{
    // Given a null buffer, realpath allocates the result with malloc, so it is freed here once
    // copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    real = resolved;
    free(resolved);
    return true;
}
