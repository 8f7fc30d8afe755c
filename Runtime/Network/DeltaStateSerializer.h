#pragma once
// Reads or writes a sequence of typed values through a bit stream; the same sequence of
// calls serves both directions.
//
// Plain mode carries every value in full. Delta mode also has the previous state (the byte
// image of the values last exchanged) and fills a new one: an unchanged value costs one
// bit, a changed one a bit and the value, a bool always exactly one bit. Both sides keep
// the new image as the previous state of the next exchange, so they must start from the
// same image and make the same calls.
//
// State image: the values in order, no tags, no padding: bool and byte 1 byte, short 2,
// int and float 4 (little-endian), a vector three floats, a quaternion four, a string a
// 4-byte length and its bytes. View IDs and byte blocks are not in the image.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class BitStream;
struct NetworkViewID;
struct Vector3f;
struct Quaternionf;

class DeltaStateSerializer
{
public:
    enum
    {
        // Strings carry at most this many bytes less one.
        kStringLimit = 4096
    };

    // newState is the caller's buffer (its presence makes the mode delta); it is written
    // from the start and grown when short. previousSize 0 is an empty previous state, whose
    // values all read as 0, the empty string or false.
    void InitDelta(BitStream* stream, std::vector<UInt8>* newState, const UInt8* previousData, UInt32 previousSize,
                   bool reading);
    void InitPlain(BitStream* stream, bool reading);

    // Writing reads the caller's value; reading overwrites it.
    void SerializeBool(UInt8& value);
    void SerializeBool(bool& value);
    void SerializeByte(UInt8& value);
    void SerializeShort(SInt16& value);
    void SerializeInt(SInt32& value);
    // In delta mode a float closer than tolerance to the previous one is not sent, and the
    // previous one stays in the image, so small drifts add up against what the peer has.
    // With tolerance 0 every float counts as changed.
    void SerializeFloat(float& value, float tolerance);
    void SerializeVector3(Vector3f& value, float tolerance);
    void SerializeQuaternion(Quaternionf& value, float tolerance);
    // At most kStringLimit - 1 bytes travel, cut at a character boundary; the image keeps
    // what travelled, so both sides' images stay alike.
    void SerializeString(std::string& value);
    // Raw bytes of a given length (the caller sends the length first); not in the image.
    void SerializeBytes(void* data, UInt32 length);
    // The packed view ID, in either mode; not in the image.
    void SerializeViewID(NetworkViewID& value);

    bool IsReading() const { return m_Reading; }
    // Writing: whether something was written that the peer must receive.
    bool GetWritten() const { return m_Written; }
    // Reading: false once a bool, number, byte block or view ID could not be read.
    bool IsOk() const { return m_Ok; }
    // Bytes of the new state written so far.
    size_t GetNewStateSize() const { return m_NewStateCursor; }

private:
    void SerializeExact(UInt32& value, int bytes);
    UInt32 TakePrevious(int bytes);
    std::string TakePreviousString();
    void Store(const void* data, size_t bytes);
    void StoreUInt(UInt32 value, int bytes);

    BitStream* m_Stream = nullptr;
    const UInt8* m_Previous = nullptr;
    size_t m_PreviousSize = 0;
    size_t m_PreviousCursor = 0;
    std::vector<UInt8>* m_NewState = nullptr;
    size_t m_NewStateCursor = 0;
    bool m_Written = false;
    bool m_Reading = false;
    bool m_Ok = true;
};
