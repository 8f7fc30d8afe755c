#pragma once
// The small file layer the data readers stand on: the player's data folder, a read
// handle with positioned reads, whole-file reading and existence tests. Sizes and
// offsets are 32-bit; files of 2 GB or more are out of scope. Main thread only.
#include <cstdio>
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

// The folder that holds "mainData"; set once at start-up. Relative paths resolve here.
std::string& GetPlayerDataFolder();
void SetPlayerDataFolder(const std::string& path);
// A path beginning with "/" is returned as is; anything else (even "") is joined to the
// data folder.
std::string MakeAbsolutePath(const std::string& path);

enum FilePermission
{
    kReadPermission = 0,
    kWritePermission = 1,
    kReadWritePermission = 2,
};

class File
{
public:
    File();
    // Closes a handle the owner forgot to close (without a report).
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes first. The path is kept as given; the file opened is MakeAbsolutePath(path).
    // Failure is not reported here: callers know what the file was for.
    bool Open(const std::string& path, int permission);
    // Reads up to length bytes at offset; seeks only when offset differs from where the
    // handle is known to be. Returns the bytes read; 0 on any failure, after which the
    // next read seeks again.
    int Read(int offset, void* buffer, int length);
    // Always true; a failed close is reported and the handle is dropped regardless.
    bool Close();

    bool IsOpen() const { return m_File != nullptr; }
    int GetPosition() const { return m_Position; }
    const std::string& GetPath() const { return m_Path; }
    FILE* GetHandle() const { return m_File; }

private:
    SInt32 m_Position;
    std::string m_Path;
    FILE* m_File;
};

// Leaves out untouched when the file cannot be opened; empties it when reading fails.
bool ReadFileToString(std::string& out, const std::string& path);
// Size from stat of the path as given (not made absolute); 0 when stat fails or the
// size does not fit 32 bits.
int GetFileLength(const std::string& path);
// True for an existing file (not a folder), the path made absolute first.
bool FileExistsAtPath(const std::string& path);
// The path with every symbolic link, "." and ".." resolved (as given, not made absolute);
// false when something on it does not exist.
bool GetRealPath(const std::string& path, std::string& real);

// "<operation> failed ..." for a C library error number, as reported for failed file
// operations. operation is e.g. "Closing file " + path.
std::string GetFileErrorText(const std::string& operation, int errorNumber);
