#pragma once
// The macros every serializable type uses. Light on purpose: class and value-type headers
// include it (ObjectDefines.h does); the functors themselves live in
// Runtime/Serialize/TransferFunctions/SerializeTransfer.h, which only source files include.

// In the body of a class derived from Object, after DECLARE_OBJECT_CLASS. The class's source
// file writes the entries with IMPLEMENT_OBJECT_SERIALIZE(Klass) and defines the one body
//     template<class TransferFunction> void Klass::Transfer(TransferFunction& transfer)
// Leaves the access at private, as DECLARE_OBJECT_CLASS does.
#define DECLARE_OBJECT_SERIALIZE()                                                                                    \
public:                                                                                                               \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);                                      \
    void TransferFields(ProxyTransfer& transfer) override;                                                            \
    void TransferFields(SafeBinaryRead& transfer) override;                                                           \
    void TransferFields(BinaryWriteTransfer& transfer) override;                                                      \
    void TransferFields(SwappedBinaryReadTransfer& transfer) override;                                                \
    void TransferFields(BinaryReadTransfer& transfer) override;                                                       \
    void TransferFields(PPtrRemapTransfer& transfer) override;                                                        \
                                                                                                                      \
private:

// In the body of a value type (a record, a math type) that is serialized as a compound
// value of type name TypeName: its members are visited by its own body
//     template<class TransferFunction> void Record::Transfer(TransferFunction& transfer)
// Leaves the access at public.
#define DECLARE_SERIALIZE(TypeName)                                                                                   \
public:                                                                                                               \
    static const char* GetTypeString() { return #TypeName; }                                                          \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

// A field visited under its own member name: TRANSFER(m_Enabled).
#define TRANSFER(x) transfer.Transfer(x, #x)
