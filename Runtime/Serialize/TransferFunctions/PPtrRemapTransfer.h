#pragma once
// Runs a transfer body touching only object references: each one is replaced by what a
// GenerateIDFunctor returns for it. Plain values are not visited; meta flags of a field
// are in scope for everything inside it.
//
// The functors that use it (remapping, collecting, garbage collection) are built on top
// of this; only the visit protocol lives here.
#include <vector>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

class GenerateIDFunctor
{
public:
    virtual SInt32 GenerateInstanceID(SInt32 oldInstanceID, int metaFlags) = 0;

protected:
    ~GenerateIDFunctor() = default;
};

class PPtrRemapTransfer : public TransferFunctorBase
{
public:
    explicit PPtrRemapTransfer(int flags = 0) : m_Flags(flags), m_Scopes(1, 0) {}

    static constexpr bool IsRemapPPtrTransfer() { return true; }
    int GetFlags() const { return m_Flags; }
    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }

    void EnterFlagScope(int metaFlags) { m_Scopes.push_back(metaFlags | m_Scopes.back()); }
    void LeaveFlagScope() { m_Scopes.pop_back(); }
    void AddFlagsToScope(int metaFlags) { m_Scopes.back() |= metaFlags; }
    int GetCurrentMetaFlags() const { return m_Scopes.back(); }

    template <class T> void Transfer(T& data, const char*, int metaFlags = 0)
    {
        if constexpr (!SerializeTraits<T>::kIsContinousMemory)
        {
            if (metaFlags != 0)
                EnterFlagScope(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            if (metaFlags != 0)
                LeaveFlagScope();
        }
    }
    template <class T> void TransferWithTypeString(T& data, const char* name, const char*, int metaFlags = 0)
    {
        Transfer(data, name, metaFlags);
    }

    template <class T> void TransferBasicData(T&) {}

    void TransferSTLStyleArray(std::string&, int) {}
    template <class T, class A> void TransferSTLStyleArray(std::vector<T, A>& data, int)
    {
        if constexpr (!SerializeTraits<T>::kIsContinousMemory && !std::is_same_v<T, std::string>)
        {
            for (T& element : data)
                Transfer(element, "data");
        }
    }
    // Elements of sets and keys of maps are const in place: they are remapped in a copy
    // and put back, so that the container's order follows the new values.
    template <class C> void TransferSTLStyleSet(C& data, int)
    {
        typedef typename ContainerElement<C>::type Element;
        if constexpr (!SerializeTraits<Element>::kIsContinousMemory && !std::is_same_v<Element, std::string>)
        {
            std::vector<Element> elements(data.begin(), data.end());
            for (Element& element : elements)
                Transfer(element, "data");
            data.clear();
            for (Element& element : elements)
                data.insert(data.end(), std::move(element));
        }
    }
    template <class C> void TransferSTLStyleMap(C& data, int metaFlags) { TransferSTLStyleSet(data, metaFlags); }

    void TransferPPtrInstanceID(SInt32& instanceID)
    {
        if (m_Functor != nullptr)
            instanceID = m_Functor->GenerateInstanceID(instanceID, m_Scopes.back());
    }

    void AddMetaFlag(int metaFlags) { AddFlagsToScope(metaFlags); }

    SInt32 TransferTypeless(SInt32*, const char*, int = 0) { return 0; }
    void TransferTypelessData(SInt32, SInt32, SInt32, void*) {}

private:
    int m_Flags;
    GenerateIDFunctor* m_Functor = nullptr;
    std::vector<int> m_Scopes;
};

// The object entry: the body is visited as the value "Base" with meta flags 0.
template <class Klass> void TransferObjectEntry(Klass& object, PPtrRemapTransfer& transfer)
{
    object.Transfer(transfer);
}
