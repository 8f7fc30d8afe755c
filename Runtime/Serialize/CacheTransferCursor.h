#pragma once
// The transfer functors' cursor over a block cache: the pinned block is the cursor's window,
// so values inside it take the inline path and only block crossings reach the cache cursor.
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/TransferCursor.h"

class CacheReadCursor : public TransferReadCursor
{
public:
    CacheReadCursor(CacheBase& cacher, SInt32 position)
    {
        m_Reader.Init(cacher, position, 0, true);
        Sync();
    }
    CacheReadCursor(const CacheReadCursor&) = delete;
    CacheReadCursor& operator=(const CacheReadCursor&) = delete;

    // Releases the pinned block and returns the final position.
    SInt32 End()
    {
        Flush();
        SInt32 position = m_Reader.End();
        m_Cursor = m_WindowEnd = nullptr;
        return position;
    }

    void ReadBytes(void* destination, SInt32 size) override
    {
        Flush();
        m_Reader.ReadBytes(destination, size);
        Sync();
    }
    SInt32 GetPosition() const override
    {
        return (SInt32)((m_Cursor - m_Reader.m_BlockStart) + (SInt64)m_Reader.m_Block * m_Reader.m_BlockSize);
    }
    void SetPosition(SInt32 position) override
    {
        Flush();
        m_Reader.SetPosition(position);
        Sync();
    }
    SInt32 GetStreamSize() const override { return m_Reader.GetCacher()->GetFileSize(); }
    std::string GetPathName() const override { return m_Reader.GetCacher()->GetPathName(); }

protected:
    void ReadSlow(void* destination, size_t size) override
    {
        Flush();
        m_Reader.ReadSlow(destination, (SInt32)size);
        Sync();
    }

private:
    void Flush() { m_Reader.m_Cursor = const_cast<UInt8*>(m_Cursor); }
    void Sync()
    {
        m_Cursor = m_Reader.m_Cursor;
        // Reads stop at the block's valid data; what lies past it takes the reported path.
        m_WindowEnd = m_Reader.m_BlockEnd > m_Reader.m_Cursor ? m_Reader.m_BlockEnd : m_Reader.m_Cursor;
    }

    CacheWrapReader m_Reader;
};
