#pragma once
// Name-matched reading of data whose stored layout differs from the class's own.
//
// Placeholder: this declares the functor's whole visit surface, so that every class body
// and IMPLEMENT_OBJECT_SERIALIZE compile against it, but reads nothing yet. The object
// entry below leaves the object as it is (as if the stored data held no field of it).
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

class SafeBinaryRead : public TransferFunctorBase
{
public:
    SafeBinaryRead() = default;
    explicit SafeBinaryRead(int flags) : m_Flags(flags) {}

    static constexpr bool IsReading() { return true; }
    bool ConvertEndianess() const { return (m_Flags & kSwapEndianess) != 0; }
    int GetFlags() const { return m_Flags; }

    template <class T> void Transfer(T&, const char*, int = 0) {}
    template <class T> void TransferWithTypeString(T&, const char*, const char*, int = 0) {}
    template <class T> void TransferBasicData(T&) {}
    template <class C> void TransferSTLStyleArray(C&, int) {}
    template <class C> void TransferSTLStyleSet(C&, int) {}
    template <class C> void TransferSTLStyleMap(C&, int) {}
    void TransferPPtrInstanceID(SInt32&) {}
    void AddMetaFlag(int) {}

    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    bool IsOldVersion(int) const { return false; }

    SInt32 TransferTypeless(SInt32* byteCount, const char*, int = 0)
    {
        *byteCount = 0;
        return -6666;
    }
    void TransferTypelessData(SInt32, SInt32, SInt32, void*) {}

private:
    int m_Flags = 0;
};

// The object entry of IMPLEMENT_OBJECT_SERIALIZE for this functor.
template <class Klass> void TransferObjectEntry(Klass&, SafeBinaryRead&)
{
}
