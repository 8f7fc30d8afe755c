// Reads arbitrary bits as the values network messages carry, through the delta state
// serializer in both of its modes and the packed view IDs and compressed strings under it,
// then writes back what was read and reads that again: the second reading must give the same
// values, or the writers and readers disagree about the wire.
// Input: one byte giving the count of values (modulo 24) and one byte per value naming its
// kind (modulo 10); one byte giving the length of the previous state image (modulo 64) and
// the image; the rest is the stream.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
enum Kind
{
    kBool,
    kByte,
    kShort,
    kInt,
    kFloat,
    kVector,
    kQuaternion,
    kString,
    kViewID,
    kBytes,
    kKinds
};

struct Value
{
    bool flag = false;
    UInt8 byte = 0;
    SInt16 small = 0;
    SInt32 number = 0;
    float real = 0.0f;
    Vector3f vector = Vector3f::zero;
    Quaternionf rotation = Quaternionf(0, 0, 0, 0);
    std::string text;
    NetworkViewID id;
    UInt8 bytes[5] = {0, 0, 0, 0, 0};
};

// The same calls for reading and writing; floats with tolerance 0, so every one travels.
void Serialize(DeltaStateSerializer& s, const std::vector<int>& kinds, std::vector<Value>& values, bool plain)
{
    for (size_t i = 0; i < kinds.size(); i++)
    {
        Value& v = values[i];
        switch (kinds[i])
        {
        case kBool: s.SerializeBool(v.flag); break;
        case kByte: s.SerializeByte(v.byte); break;
        case kShort: s.SerializeShort(v.small); break;
        case kInt: s.SerializeInt(v.number); break;
        case kFloat: s.SerializeFloat(v.real, 0.0f); break;
        case kVector: s.SerializeVector3(v.vector, 0.0f); break;
        case kQuaternion: s.SerializeQuaternion(v.rotation, 0.0f); break;
        case kString: s.SerializeString(v.text); break;
        case kViewID: s.SerializeViewID(v.id); break;
        case kBytes:
            if (plain)
                s.SerializeBytes(v.bytes, sizeof(v.bytes));
            break;
        }
    }
}

bool SameFloat(float a, float b)
{
    return memcmp(&a, &b, 4) == 0;
}

bool Same(const Value& a, const Value& b, int kind)
{
    switch (kind)
    {
    case kBool: return a.flag == b.flag;
    case kByte: return a.byte == b.byte;
    case kShort: return a.small == b.small;
    case kInt: return a.number == b.number;
    case kFloat: return SameFloat(a.real, b.real);
    case kVector: return SameFloat(a.vector.x, b.vector.x) && SameFloat(a.vector.y, b.vector.y) &&
                         SameFloat(a.vector.z, b.vector.z);
    case kQuaternion:
        return SameFloat(a.rotation.x, b.rotation.x) && SameFloat(a.rotation.y, b.rotation.y) &&
               SameFloat(a.rotation.z, b.rotation.z) && SameFloat(a.rotation.w, b.rotation.w);
    case kString: return a.text == b.text;
    // A view ID too large for every form writes nothing: it cannot come back.
    case kViewID: return a.id == b.id || a.id.m_ID > 16383;
    case kBytes: return memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
    }
    return true;
}

void RoundTrip(const std::vector<int>& kinds, const std::vector<UInt8>& previous, const UInt8* data, size_t size,
               bool plain)
{
    BitStream input(data, (UInt32)size, false);
    std::vector<Value> read(kinds.size());
    std::vector<UInt8> newState;
    DeltaStateSerializer reader;
    if (plain)
        reader.InitPlain(&input, true);
    else
        reader.InitDelta(&input, &newState, previous.data(), (UInt32)previous.size(), true);
    Serialize(reader, kinds, read, plain);
    if (!reader.IsOk())
        return;

    BitStream output;
    std::vector<UInt8> written, again;
    DeltaStateSerializer writer;
    if (plain)
        writer.InitPlain(&output, false);
    else
        writer.InitDelta(&output, &written, previous.data(), (UInt32)previous.size(), false);
    std::vector<Value> copy = read;
    Serialize(writer, kinds, copy, plain);

    output.ResetReadPointer();
    std::vector<Value> back(kinds.size());
    DeltaStateSerializer second;
    if (plain)
        second.InitPlain(&output, true);
    else
        second.InitDelta(&output, &again, previous.data(), (UInt32)previous.size(), true);
    Serialize(second, kinds, back, plain);
    if (!second.IsOk())
        abort();
    for (size_t i = 0; i < kinds.size(); i++)
        if (!Same(read[i], back[i], kinds[i]))
            abort();
    if (!plain && written != again)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t at = 0;
    const size_t count = data[at++] % 24;
    std::vector<int> kinds;
    for (size_t i = 0; i < count && at < size; i++)
        kinds.push_back(data[at++] % kKinds);
    if (at >= size)
        return 0;
    size_t imageLength = data[at++] % 64;
    if (imageLength > size - at)
        imageLength = size - at;
    std::vector<UInt8> previous(data + at, data + at + imageLength);
    at += imageLength;
    RoundTrip(kinds, previous, data + at, size - at, true);
    RoundTrip(kinds, previous, data + at, size - at, false);
    return 0;
}
