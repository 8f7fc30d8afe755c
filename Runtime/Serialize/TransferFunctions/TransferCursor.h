#pragma once
// The byte cursors the positional functors read from and write to.
//
// A cursor exposes a window of bytes [m_Cursor, m_WindowEnd): a value inside it is one
// compare and one copy, inlined into the class body; a value that crosses the window's
// end goes to the slow path of whatever stream sits behind the cursor (a block cache pins
// the next block there; a plain buffer reports a read past its end). Cursors are owned by
// the caller; the functors only borrow them.
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/BasicTypes.h"

class TransferReadCursor
{
public:
    TransferReadCursor() = default;
    // The corruption flag may be the cursor's own: a copy would share it.
    TransferReadCursor(const TransferReadCursor&) = delete;
    TransferReadCursor& operator=(const TransferReadCursor&) = delete;
    virtual ~TransferReadCursor() = default;

    void Read(void* destination, size_t size)
    {
        if (size <= (size_t)(m_WindowEnd - m_Cursor))
        {
            std::memcpy(destination, m_Cursor, size);
            m_Cursor += size;
        }
        else
            ReadSlow(destination, size);
    }
    // One fixed-size value, read into a local first: the caller's typed store cannot alias
    // the cursor, so a run of field reads keeps the cursor in a register instead of reloading
    // it after every copy.
    template <class T> void ReadValue(T& data)
    {
        const UInt8* cursor = m_Cursor;
        if (sizeof(T) <= (size_t)(m_WindowEnd - cursor))
        {
            T value;
            std::memcpy(&value, cursor, sizeof(T));
            m_Cursor = cursor + sizeof(T);
            data = value;
        }
        else
            ReadSlow(&data, sizeof(T));
    }
    // The bytes readable without leaving the window, from *start on; Skip moves past some
    // of them. For readers that take a run of fixed-size values straight from the window.
    size_t GetWindow(const UInt8** start) const
    {
        *start = m_Cursor;
        return (size_t)(m_WindowEnd - m_Cursor);
    }
    void Skip(size_t size) { m_Cursor += size; }
    // Moves to a byte of the window GetWindow gave (or its end).
    void SkipTo(const UInt8* at) { m_Cursor = at; }
    // Bulk read of any length.
    virtual void ReadBytes(void* destination, SInt32 size);

    virtual SInt32 GetPosition() const = 0;
    virtual void SetPosition(SInt32 position) = 0;
    // Length of the whole stream: what remains of it bounds the stored counts.
    virtual SInt32 GetStreamSize() const = 0;
    // Name used in corruption reports.
    virtual std::string GetPathName() const = 0;

    // Reports the stream as corrupted with the given reason ("[...]"), once: after the
    // first report the stream is known to be damaged and later ones say nothing new.
    void ReportCorruption(const char* reason, const char* source = "Runtime/Serialize/CacheWrap");
    // Whether a corruption of this stream was reported (by the cursor or the stream behind
    // it): readers stop walking containers then, instead of reading garbage element by element.
    // Not virtual: a container read asks after every element.
    bool IsCorrupted() const { return *m_CorruptedFlag; }

protected:
    // Reads a value that does not lie inside the window.
    virtual void ReadSlow(void* destination, size_t size) = 0;
    void MarkCorrupted() { *m_CorruptedFlag = true; }
    // Where the stream keeps its corruption flag: the cursor's own unless a stream behind it
    // keeps one.
    void SetCorruptedFlag(bool* flag) { m_CorruptedFlag = flag; }

    const UInt8* m_Cursor = nullptr;
    const UInt8* m_WindowEnd = nullptr;

private:
    bool m_Corrupted = false;
    bool* m_CorruptedFlag = &m_Corrupted;
};

class TransferWriteCursor
{
public:
    virtual ~TransferWriteCursor() = default;

    void Write(const void* source, size_t size)
    {
        if (size <= (size_t)(m_WindowEnd - m_Cursor))
        {
            std::memcpy(m_Cursor, source, size);
            m_Cursor += size;
        }
        else
            WriteSlow(source, size);
    }

    virtual SInt32 GetPosition() const = 0;
    virtual void SetPosition(SInt32 position) = 0;

protected:
    virtual void WriteSlow(const void* source, size_t size) = 0;

    UInt8* m_Cursor = nullptr;
    UInt8* m_WindowEnd = nullptr;
};

// Reads a byte range held in memory (not owned). Reads outside it are reported as
// corruption, deliver zeros and still move the position, so that the caller's
// end-position check sees the overrun.
class MemoryReadCursor : public TransferReadCursor
{
public:
    MemoryReadCursor(const void* data, SInt32 size, const char* pathName = "MemoryStream");
    explicit MemoryReadCursor(const std::vector<UInt8>& buffer, const char* pathName = "MemoryStream")
        : MemoryReadCursor(buffer.data(), (SInt32)buffer.size(), pathName)
    {
    }

    void ReadBytes(void* destination, SInt32 size) override;
    SInt32 GetPosition() const override { return (SInt32)(m_Cursor - m_Begin) + m_Outside; }
    void SetPosition(SInt32 position) override;
    SInt32 GetStreamSize() const override { return (SInt32)(m_End - m_Begin); }
    std::string GetPathName() const override { return m_PathName; }

private:
    void ReadSlow(void* destination, size_t size) override;
    // Copies what lies inside the buffer, zero-fills the rest and moves past it.
    void ReadChecked(void* destination, SInt32 size);

    const UInt8* m_Begin;
    const UInt8* m_End;
    SInt32 m_Outside = 0; // position minus the window cursor's offset when outside the buffer
    std::string m_PathName;
};

// Writes into a byte vector (not owned) from position 0, growing it as needed.
// End() sets the vector's size to the written length and returns the final position.
class MemoryWriteCursor : public TransferWriteCursor
{
public:
    explicit MemoryWriteCursor(std::vector<UInt8>& buffer);

    SInt32 GetPosition() const override { return (SInt32)(m_Cursor - m_Buffer.data()); }
    void SetPosition(SInt32 position) override;
    SInt32 End();

private:
    void WriteSlow(const void* source, size_t size) override;
    void Grow(size_t needed);

    std::vector<UInt8>& m_Buffer;
    SInt32 m_Length; // written length so far (high-water mark)
};

// A functor cursor over a block cache's cursor: the window is the pinned block, and the
// slow paths are the cache cursor's own. The cache cursor must be initialised before and
// is brought up to date by Sync (or End) before it is used directly again.
class CacheReadCursor : public TransferReadCursor
{
public:
    explicit CacheReadCursor(CacheWrapReader& cache) : m_Cache(cache)
    {
        SetCorruptedFlag(&m_Cache.m_Corrupted);
        Mirror();
    }
    ~CacheReadCursor() override { Sync(); }

    void ReadBytes(void* destination, SInt32 size) override;
    SInt32 GetPosition() const override { return m_Cache.GetPosition() + (SInt32)(m_Cursor - m_Cache.m_Cursor); }
    void SetPosition(SInt32 position) override;
    SInt32 GetStreamSize() const override { return m_Cache.GetCacher()->GetFileSize(); }
    std::string GetPathName() const override { return m_Cache.GetCacher()->GetPathName(); }

    void Sync()
    {
        if (m_Cursor != nullptr)
            m_Cache.m_Cursor = const_cast<UInt8*>(m_Cursor);
    }
    // Ends the cache cursor and returns its final position.
    SInt32 End();

private:
    void ReadSlow(void* destination, size_t size) override;
    void Mirror();

    CacheWrapReader& m_Cache;
};

class CacheWriteCursor : public TransferWriteCursor
{
public:
    explicit CacheWriteCursor(CacheWrapWriter& cache) : m_Cache(cache) { Mirror(); }
    ~CacheWriteCursor() override { Sync(); }

    SInt32 GetPosition() const override { return m_Cache.GetPosition() + (SInt32)(m_Cursor - m_Cache.m_Cursor); }
    void SetPosition(SInt32 position) override;

    void Sync()
    {
        if (m_Cursor != nullptr)
            m_Cache.m_Cursor = m_Cursor;
    }
    SInt32 End();

private:
    void WriteSlow(const void* source, size_t size) override;
    void Mirror();

    CacheWrapWriter& m_Cache;
};
