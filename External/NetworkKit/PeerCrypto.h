#pragma once
// The cryptography of the peer's handshake: one-time challenges, the password proof, the
// key agreement of sealed connections and the sealing of their messages. Over OpenSSL.
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

enum
{
    kPeerNonceBytes = 16,
    kPeerProofBytes = 32,
    kPeerKeyBytes = 32,
    kPeerPublicKeyBytes = 32,
    kPeerSealOverhead = 8 + 16, // counter and tag
};

bool FillRandomBytes(UInt8* out, int count);

// The connecting peer's proof that it knows the password, bound to both challenges and to
// the public keys of the key agreement (null when the connection is not sealed). Lengths
// are part of it, so a password that is a prefix of another proves nothing about it.
void ComputePasswordProof(const char* password, int passwordLength, const UInt8* serverNonce,
                          const UInt8* clientNonce, const UInt8* serverPublicKey, const UInt8* clientPublicKey,
                          UInt8 proof[kPeerProofBytes]);
// Constant-time comparison.
bool ProofsEqual(const UInt8* a, const UInt8* b, int count);

// An ephemeral key pair of the key agreement.
class KeyAgreement
{
public:
    KeyAgreement();
    ~KeyAgreement();
    KeyAgreement(const KeyAgreement&) = delete;
    KeyAgreement& operator=(const KeyAgreement&) = delete;

    bool Generate(UInt8 publicKey[kPeerPublicKeyBytes]);
    // The two directions' keys, from the shared secret and both challenges. The accepting
    // side sends with the first key, the connecting side with the second.
    bool DeriveKeys(const UInt8 otherPublicKey[kPeerPublicKeyBytes], const UInt8* serverNonce,
                    const UInt8* clientNonce, UInt8 acceptorKey[kPeerKeyBytes], UInt8 connectorKey[kPeerKeyBytes]);

private:
    void* m_Key;
};

// Seals a message: an 8-byte counter (the nonce, never reused with one key), the
// encrypted bytes and a 16-byte authentication tag.
void SealMessage(const UInt8 key[kPeerKeyBytes], UInt64 counter, const UInt8* plain, UInt32 length,
                 std::vector<UInt8>& sealed);
// False when the message was altered, sealed with another key or is too short.
bool OpenMessage(const UInt8 key[kPeerKeyBytes], const UInt8* sealed, UInt32 length, std::vector<UInt8>& plain);
