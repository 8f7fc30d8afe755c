#pragma once
// The positional writer: the fields of an object as a plain byte stream in the order of
// its transfer body, in the machine's byte order; a SInt32 count in front of every
// string, container and raw block, no padding.
#include <type_traits>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferCursor.h"

class BinaryWriteTransfer : public TransferFunctorBase
{
public:
    BinaryWriteTransfer(TransferWriteCursor& cursor, int flags) : m_Cursor(&cursor), m_Flags(flags) {}

    static constexpr bool IsWriting() { return true; }
    int GetFlags() const { return m_Flags; }
    TransferWriteCursor& GetCursor() { return *m_Cursor; }

    template <class T> void Transfer(T& data, const char*, int = 0) { SerializeTraits<T>::Transfer(data, *this); }
    template <class T> void TransferWithTypeString(T& data, const char*, const char*, int = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template <class T> void TransferBasicData(T& data) { m_Cursor->Write(&data, sizeof(T)); }

    template <class T, class A> void TransferSTLStyleArray(std::vector<T, A>& data, int)
    {
        WriteCount(data.size());
        if constexpr (SerializeTraits<T>::kIsContinousMemory && !std::is_same_v<T, bool>)
        {
            if (!data.empty())
                m_Cursor->Write(data.data(), data.size() * sizeof(T));
        }
        else
        {
            for (T& element : data)
                Transfer(element, "data");
        }
    }

    void TransferSTLStyleArray(std::string& data, int)
    {
        WriteCount(data.size());
        m_Cursor->Write(data.data(), data.size());
    }

    // Set elements and map keys are const in the container; writing does not change them.
    template <class C> void TransferSTLStyleSet(C& data, int)
    {
        typedef typename C::value_type Element;
        WriteCount(data.size());
        for (const Element& element : data)
            Transfer(const_cast<Element&>(element), "data");
    }
    template <class C> void TransferSTLStyleMap(C& data, int)
    {
        typedef typename C::key_type Key;
        WriteCount(data.size());
        for (auto& entry : data)
        {
            Transfer(const_cast<Key&>(entry.first), "first");
            Transfer(entry.second, "second");
        }
    }

    // A reference is two words: (file ID, path ID) under kReadWriteFromSerializedFile,
    // else (instance ID, 0).
    void TransferPPtrInstanceID(SInt32& instanceID);

    void AddMetaFlag(int) {}

    // Raw blocks: the count now, the bytes when the owner hands over its buffer.
    void ReserveRawBlock(SInt32 count, SInt32& position)
    {
        TransferBasicData(count);
        position = m_Cursor->GetPosition();
    }
    void WriteRawBlock(SInt32 position, SInt32 base, SInt32 count, const void* source)
    {
        if (source == nullptr)
            return;
        m_Cursor->SetPosition(position + base);
        if (count > 0)
            m_Cursor->Write(source, (size_t)count);
    }
    SInt32 TransferTypeless(SInt32* byteCount, const char*, int = 0)
    {
        SInt32 position = 0;
        ReserveRawBlock(*byteCount, position);
        return position;
    }
    void TransferTypelessData(SInt32 position, SInt32 base, SInt32 byteCount, void* data)
    {
        WriteRawBlock(position, base, byteCount, data);
    }

private:
    void WriteCount(size_t size)
    {
        SInt32 count = (SInt32)size;
        TransferBasicData(count);
    }

    TransferWriteCursor* m_Cursor;
    int m_Flags;
};
