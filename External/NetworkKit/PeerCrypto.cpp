/*
 * Implements the handshake's cryptography and the sealing of messages on top of OpenSSL. Password
 * proofs and direction keys both come from KeyedDigest, an HMAC whose label separates one use from
 * another. A KeyAgreement must Generate its pair before DeriveKeys can combine it with the other
 * side's public key. The resulting keys then serve SealMessage and OpenMessage, which share one
 * layout of counter, encrypted bytes and tag.
 */
#include "External/NetworkKit/PeerCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "Runtime/Utilities/ByteOrder.h"

namespace
{
const char kProofLabel[] = "zorva peer password proof 1";
const char kAcceptorLabel[] = "zorva peer key acceptor 1";
const char kConnectorLabel[] = "zorva peer key connector 1";

// HMAC-SHA-256 of label, then the parts, under key.
void KeyedDigest(const UInt8* key, int keyLength, const char* label, const UInt8* const* parts, const int* lengths,
                 int partCount, UInt8 out[32])
{
    static const UInt8 kEmpty = 0;
    std::vector<UInt8> message(label, label + strlen(label));
    // Absent parts are skipped without a trace, so callers have to make their absence visible in
    // another part.
    for (int i = 0; i < partCount; i++)
        if (parts[i] != nullptr && lengths[i] > 0)
            message.insert(message.end(), parts[i], parts[i] + lengths[i]);
    unsigned int length = 32;
    // An empty password may come with a null pointer, so HMAC is given a valid address with length
    // 0.
    HMAC(EVP_sha256(), keyLength > 0 ? key : &kEmpty, keyLength, message.data(), message.size(), out, &length);
}
} // namespace

bool FillRandomBytes(UInt8* out, int count)
{
    return RAND_bytes(out, count) == 1;
}

void ComputePasswordProof(const char* password, int passwordLength, const UInt8* serverNonce,
                          const UInt8* clientNonce, const UInt8* serverPublicKey, const UInt8* clientPublicKey,
                          UInt8 proof[kPeerProofBytes])
{
    UInt8 lengthBytes[4];
    // HMAC pads short keys with zeros, so a password and the same one with a zero byte added would
    // act as one key; the length tells them apart. Fixed byte order gives both machines the same
    // digest.
    WriteLittleEndian32(lengthBytes, (UInt32)passwordLength);
    // Records whether keys take part: 101 bytes follow the label with both public keys, 37 without
    // them.
    const UInt8 sealedFlag = serverPublicKey != nullptr ? 1 : 0;
    const UInt8* parts[] = {serverNonce, clientNonce, lengthBytes, &sealedFlag, serverPublicKey, clientPublicKey};
    const int lengths[] = {kPeerNonceBytes, kPeerNonceBytes, 4, 1, serverPublicKey ? kPeerPublicKeyBytes : 0,
                           clientPublicKey ? kPeerPublicKeyBytes : 0};
    KeyedDigest(reinterpret_cast<const UInt8*>(password), passwordLength, kProofLabel, parts, lengths, 6, proof);
}

bool ProofsEqual(const UInt8* a, const UInt8* b, int count)
{
    return CRYPTO_memcmp(a, b, (size_t)count) == 0;
}

KeyAgreement::KeyAgreement() : m_Key(nullptr)
{
}

KeyAgreement::~KeyAgreement()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_Key));
}

// Makes a fresh X25519 pair and writes out its public half. The old pair is released first, so
// after a failure the object holds no key and DeriveKeys returns false.
bool KeyAgreement::Generate(UInt8 publicKey[kPeerPublicKeyBytes])
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_Key));
    m_Key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    EVP_PKEY* key = nullptr;
    bool ok = context != nullptr && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
    EVP_PKEY_CTX_free(context);
    size_t length = kPeerPublicKeyBytes;
    ok = ok && EVP_PKEY_get_raw_public_key(key, publicKey, &length) == 1 && length == kPeerPublicKeyBytes;
    if (!ok)
    {
        EVP_PKEY_free(key);
        return false;
    }
    m_Key = key;
    return true;
}

// Each side combines its own private key with the other's public key and reaches the same secret.
// Both must pass the nonces in the same roles, or their keys will differ.
bool KeyAgreement::DeriveKeys(const UInt8 otherPublicKey[kPeerPublicKeyBytes], const UInt8* serverNonce,
                              const UInt8* clientNonce, UInt8 acceptorKey[kPeerKeyBytes],
                              UInt8 connectorKey[kPeerKeyBytes])
{
    if (m_Key == nullptr)
        return false;
    EVP_PKEY* other = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, otherPublicKey, kPeerPublicKeyBytes);
    if (other == nullptr)
        return false;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(m_Key), nullptr);
    UInt8 secret[32];
    size_t length = sizeof(secret);
    const bool ok = context != nullptr && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_derive_set_peer(context, other) == 1 && EVP_PKEY_derive(context, secret, &length) == 1 &&
                    length == sizeof(secret);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(other);
    if (!ok)
        return false;
    const UInt8* parts[] = {serverNonce, clientNonce};
    const int lengths[] = {kPeerNonceBytes, kPeerNonceBytes};
    // Same secret and same nonces: only the label makes the two directions' keys different, so
    // both sides can count from the same number without reusing a nonce under one key.
    KeyedDigest(secret, sizeof(secret), kAcceptorLabel, parts, lengths, 2, acceptorKey);
    KeyedDigest(secret, sizeof(secret), kConnectorLabel, parts, lengths, 2, connectorKey);
    // Unlike a plain memset, this is not optimised away.
    OPENSSL_cleanse(secret, sizeof(secret));
    return true;
}

void SealMessage(const UInt8 key[kPeerKeyBytes], UInt64 counter, const UInt8* plain, UInt32 length,
                 std::vector<UInt8>& sealed)
{
    // Ten plain bytes give 34: the counter in 0-7, the encrypted bytes in 8-17 and the tag in
    // 18-33.
    sealed.resize((size_t)length + kPeerSealOverhead);
    UInt8 nonce[12] = {0};
    // The nonce is four zero bytes and then the counter, lowest byte first: 258 is stored as 2, 1
    // and six zeros.
    for (int i = 0; i < 8; i++)
        sealed[i] = nonce[4 + i] = (UInt8)(counter >> (8 * i));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, key, nonce);
    if (length > 0)
        EVP_EncryptUpdate(context, sealed.data() + 8, &written, plain, (int)length);
    EVP_EncryptFinal_ex(context, sealed.data() + 8 + written, &written);
    // The tag exists only after the final step, so this order matters.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + 8 + length);
    EVP_CIPHER_CTX_free(context);
}

bool OpenMessage(const UInt8 key[kPeerKeyBytes], const UInt8* sealed, UInt32 length, std::vector<UInt8>& plain)
{
    // Keeps the subtraction below from wrapping. Exactly 24 bytes is valid and opens to an empty
    // message.
    if (length < (UInt32)kPeerSealOverhead)
        return false;
    const UInt32 bodyLength = length - kPeerSealOverhead;
    UInt8 nonce[12] = {0};
    memcpy(nonce + 4, sealed, 8);
    UInt8 tag[16];
    memcpy(tag, sealed + 8 + bodyLength, 16);
    plain.resize(bodyLength);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    bool ok = EVP_DecryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, key, nonce) == 1;
    if (ok && bodyLength > 0)
        ok = EVP_DecryptUpdate(context, plain.data(), &written, sealed + 8, (int)bodyLength) == 1;
    // The tag has to be set before the final step, which is where it is checked.
    ok = ok && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag) == 1;
    UInt8 rest[16];
    ok = ok && EVP_DecryptFinal_ex(context, rest, &written) == 1;
    EVP_CIPHER_CTX_free(context);
    // The bytes were decrypted before the tag was checked, so a failure discards them.
    if (!ok)
        plain.clear();
    return ok;
}
