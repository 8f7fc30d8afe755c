/*
 * Checks the bits a delta serializer writes and the state images that sender and receiver keep
 * between updates. In delta mode a value is compared with the previous image, written to the
 * stream as far as needed, and recorded in a new image that serves as the previous one for the
 * next update. The reader rebuilds the same image from the stream and its own previous one, so
 * both sides must start from equal images and serialize the same values in the same order. Plain
 * mode uses no image and writes the values themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Tests/Common/BitString.h"

namespace
{
// The four bytes an int takes in a state image, lowest first: 258 gives 2, 1, 0, 0.
std::vector<UInt8> IntImage(SInt32 value)
{
    return {(UInt8)value, (UInt8)(value >> 8), (UInt8)(value >> 16), (UInt8)(value >> 24)};
}

// A float is stored as its bit pattern, so 1.0f (0x3F800000) gives 0x00, 0x00, 0x80, 0x3F. Copying
// the bytes avoids reading a float through an int pointer.
std::vector<UInt8> FloatImage(float value)
{
    SInt32 bits;
    memcpy(&bits, &value, 4);
    return IntImage(bits);
}

// One update of a single int: the value in the previous image, the value serialized, the exact
// bits expected, and whether the writer should report something written.
struct DeltaIntCase
{
    SInt32 previous;
    SInt32 value;
    const char* bits;
    bool written;
};

// An unchanged exact value is one 0 bit; a changed one a 1 bit and the value.
TEST(DeltaStateSerializer, ExactValuesCostABitWhenUnchangedAndABitAndTheValueWhenChanged)
{
    const DeltaIntCase cases[] = {
        {5, 5, "0", false},
        {6, 5, "1 00000101 00000000 00000000 00000000", true},
        {0, -1, "1 11111111 11111111 11111111 11111111", true},
    };
    for (const DeltaIntCase& c : cases)
    {
        SCOPED_TRACE(c.bits);
        const std::vector<UInt8> previous = IntImage(c.previous);
        BitStream stream;
        std::vector<UInt8> newState;
        DeltaStateSerializer writer;
        // The last argument selects the direction: false writes to the stream, true reads from it.
        writer.InitDelta(&stream, &newState, previous.data(), (UInt32)previous.size(), false);
        SInt32 value = c.value;
        writer.SerializeInt(value);
        EXPECT_EQ(BitString(stream), Bits(c.bits));
        EXPECT_EQ(writer.GetWritten(), c.written);
        EXPECT_EQ(newState, IntImage(c.value));

        std::vector<UInt8> received;
        DeltaStateSerializer reader;
        // The reader needs the same previous image as the writer, because a lone 0 bit only says
        // that the value there still holds.
        reader.InitDelta(&stream, &received, previous.data(), (UInt32)previous.size(), true);
        // A start value found in no case proves that the reader assigns the result even when
        // nothing but the 0 bit was sent.
        SInt32 read = 12345;
        reader.SerializeInt(read);
        EXPECT_TRUE(reader.IsOk());
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(received, newState);
    }

    // Bytes and shorts go by their own widths, in plain mode too.
    BitStream stream;
    DeltaStateSerializer plain;
    plain.InitPlain(&stream, false);
    UInt8 byte = 0x81;
    SInt16 shortValue = -2;
    plain.SerializeByte(byte);
    plain.SerializeShort(shortValue);
    // No change bits appear in plain mode. The short -2 is 0xFFFE and goes out low byte first, as
    // 11111110 and then 11111111.
    EXPECT_EQ(BitString(stream), Bits("10000001 11111110 11111111"));
    EXPECT_TRUE(plain.GetWritten());
}

// A float that drifts by 0.4 of the tolerance per update goes out on the third update,
// when its drift from the last value sent reaches the tolerance.
TEST(DeltaStateSerializer, SmallFloatDriftsAddUpAgainstTheLastValueSent)
{
    std::vector<UInt8> senderImage = FloatImage(0.0f), receiverImage = senderImage;
    const float tolerance = 1.0f;
    const float updates[] = {0.4f, 0.8f, 1.2f};
    const bool sent[] = {false, false, true};
    float received = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        BitStream stream;
        std::vector<UInt8> newSender, newReceiver;
        DeltaStateSerializer writer, reader;
        writer.InitDelta(&stream, &newSender, senderImage.data(), (UInt32)senderImage.size(), false);
        float value = updates[i];
        writer.SerializeFloat(value, tolerance);
        EXPECT_EQ(writer.GetWritten(), sent[i]);
        // A float that is sent costs the change bit and its 32 bits; one held back costs the
        // change bit alone.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), sent[i] ? 33u : 1u);
        reader.InitDelta(&stream, &newReceiver, receiverImage.data(), (UInt32)receiverImage.size(), true);
        reader.SerializeFloat(received, tolerance);
        EXPECT_EQ(received, sent[i] ? 1.2f : 0.0f);
        EXPECT_EQ(newSender, newReceiver);
        // The carried images still hold 0.0 after the first two updates. Had they taken over the
        // unsent 0.8, the third update would differ by only 0.4 and never go out.
        senderImage = newSender;
        receiverImage = newReceiver;
    }

    // Tolerance 0 sends even an equal float; a NaN always counts as changed.
    for (float value : {0.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        const std::vector<UInt8> previous = FloatImage(value);
        BitStream stream;
        std::vector<UInt8> newState;
        DeltaStateSerializer writer;
        writer.InitDelta(&stream, &newState, previous.data(), 4, false);
        float v = value;
        // The NaN is tried with tolerance 1, so that it cannot pass merely by the rule for
        // tolerance 0.
        writer.SerializeFloat(v, std::isnan(value) ? 1.0f : 0.0f);
        EXPECT_TRUE(writer.GetWritten());
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 33u);
    }
}

// A bool is one bit in either mode; in delta mode only a change marks the state written.
TEST(DeltaStateSerializer, BoolsAreOneBitAndOnlyAFlipIsWritten)
{
    struct Case
    {
        // The values are bytes rather than bools so that a 2 can be tried: it counts as true,
        // equals a previous 1 and is recorded as 1.
        UInt8 previous, value;
        bool written;
    } cases[] = {{1, 0, true}, {0, 1, true}, {1, 1, false}, {0, 0, false}, {1, 2, false}};
    for (const Case& c : cases)
    {
        BitStream stream;
        std::vector<UInt8> newState;
        DeltaStateSerializer writer;
        writer.InitDelta(&stream, &newState, &c.previous, 1, false);
        UInt8 value = c.value;
        writer.SerializeBool(value);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u);
        EXPECT_EQ(writer.GetWritten(), c.written);
        // The size must hold before the next line reads the first element.
        ASSERT_EQ(newState.size(), 1u);
        EXPECT_EQ(newState[0], c.value != 0 ? 1 : 0);

        DeltaStateSerializer reader;
        std::vector<UInt8> received;
        reader.InitDelta(&stream, &received, &c.previous, 1, true);
        // Starting from the opposite of the expected value shows that the reader really assigns
        // it.
        bool read = c.value == 0;
        reader.SerializeBool(read);
        EXPECT_EQ(read, c.value != 0);
    }
}

TEST(DeltaStateSerializer, AnExhaustedStreamClearsOkAndYieldsThePreviousValue)
{
    const std::vector<UInt8> previous = IntImage(42);
    BitStream empty;
    std::vector<UInt8> newState;
    DeltaStateSerializer delta;
    delta.InitDelta(&empty, &newState, previous.data(), 4, true);
    SInt32 value = 7;
    // Not even the change bit can be read, so the value falls back to the 42 of the previous
    // image, and the new image repeats it.
    delta.SerializeInt(value);
    EXPECT_FALSE(delta.IsOk());
    EXPECT_EQ(value, 42);
    EXPECT_EQ(newState, previous);

    // Plain: a short read clears ok and leaves the value; a string read never clears ok.
    BitStream shortStream;
    // Only 20 bits are in the stream, too few for the 32 of a float.
    shortStream.WriteUInt(3, 20);
    DeltaStateSerializer plain;
    plain.InitPlain(&shortStream, true);
    float f = 2.5f;
    plain.SerializeFloat(f, 0.0f);
    EXPECT_FALSE(plain.IsOk());
    EXPECT_EQ(f, 2.5f);

    BitStream noString;
    DeltaStateSerializer strings;
    strings.InitPlain(&noString, true);
    std::string text = "old";
    strings.SerializeString(text);
    EXPECT_EQ(text, "");
    // The text becomes empty while ok stays set, so a caller cannot tell a missing string from an
    // empty one by IsOk.
    EXPECT_TRUE(strings.IsOk());

    // Byte blocks and view IDs clear it too.
    BitStream few;
    few.WriteUInt8(1);
    DeltaStateSerializer blocks;
    blocks.InitPlain(&few, true);
    UInt8 bytes[4] = {9, 9, 9, 9};
    // Four bytes are wanted and one is there. The block is left untouched, without a partial copy.
    blocks.SerializeBytes(bytes, 4);
    EXPECT_FALSE(blocks.IsOk());
    EXPECT_EQ(bytes[0], 9);
    DeltaStateSerializer views;
    views.InitPlain(&few, true);
    NetworkViewID id;
    // This reads from the same stream, which holds one byte at most, while a view ID such as those
    // in the round-trip test takes 16 bits.
    views.SerializeViewID(id);
    EXPECT_FALSE(views.IsOk());
}

// Every kind of value, in one sequence, as a network view or an RPC serializes them.
struct State
{
    bool flag = false;
    UInt8 byte = 0;
    SInt16 shortValue = 0;
    SInt32 number = 0;
    float single = 0.0f;
    Vector3f position;
    Quaternionf rotation = Quaternionf(0, 0, 0, 0);
    std::string name;
    NetworkViewID view;
    UInt8 block[3] = {0, 0, 0}; // plain mode only

    // Serves both directions, so reader and writer cannot disagree about the order. Nothing in the
    // stream names a value; moving, adding or dropping a call changes the layout of stream and
    // image alike.
    void Serialize(DeltaStateSerializer& s, bool withBlock)
    {
        s.SerializeBool(flag);
        s.SerializeByte(byte);
        s.SerializeShort(shortValue);
        s.SerializeInt(number);
        s.SerializeFloat(single, 0.001f);
        s.SerializeVector3(position, 0.001f);
        s.SerializeQuaternion(rotation, 0.001f);
        s.SerializeString(name);
        s.SerializeViewID(view);
        if (withBlock)
            s.SerializeBytes(block, 3);
    }
    // The block is not compared, since delta mode leaves it out; the plain test checks it
    // separately. Floats must match exactly, although they are serialized with a tolerance.
    bool operator==(const State& o) const
    {
        return flag == o.flag && byte == o.byte && shortValue == o.shortValue && number == o.number &&
               single == o.single && position == o.position && rotation.x == o.rotation.x &&
               rotation.y == o.rotation.y && rotation.z == o.rotation.z && rotation.w == o.rotation.w &&
               name == o.name && view == o.view;
    }
};

// Gives a state that depends on the step alone, so the expected value can be built again for
// comparison. Step 3 yields flag true, byte 203, short -900 and "player 3". Values that grow with
// the step move by far more than the tolerance of 0.001 and so are sent, while position.x, for
// one, stays the same.
State Sample(int step)
{
    State s;
    s.flag = step % 2 == 1;
    s.byte = (UInt8)(200 + step);
    s.shortValue = (SInt16)(-300 * step);
    s.number = 100000 * step;
    s.single = 0.5f * (float)step;
    s.position = Vector3f(1.0f, 2.0f * (float)step, -3.0f);
    s.rotation = Quaternionf(0.0f, 0.5f, 0.25f * (float)step, 1.0f);
    s.name = step == 0 ? "" : "player " + std::to_string(step);
    s.view.SetAllocatedID(10 + (UInt32)step);
    s.block[0] = (UInt8)step;
    return s;
}

TEST(DeltaStateSerializer, SequencesRoundTripInBothModesAndBothImagesStayAlike)
{
    // Plain.
    BitStream stream;
    DeltaStateSerializer writer, reader;
    writer.InitPlain(&stream, false);
    State sent = Sample(3);
    sent.Serialize(writer, true);
    EXPECT_TRUE(writer.GetWritten());
    reader.InitPlain(&stream, true);
    State got;
    got.Serialize(reader, true);
    EXPECT_TRUE(reader.IsOk());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(memcmp(got.block, sent.block, 3), 0);
    // The reader has to consume exactly what was written, with no bits left over.
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);

    // Delta, from an empty image over several updates, the last one unchanged.
    std::vector<UInt8> senderImage, receiverImage;
    State receiverState;
    // Step 0 starts from an empty image, where missing values count as zero; the repeated 2 gives
    // an update in which nothing changes.
    const int steps[] = {0, 1, 2, 2};
    for (int i = 0; i < 4; i++)
    {
        const int step = steps[i];
        SCOPED_TRACE(i);
        BitStream delta;
        // The receiver's new image starts with zeros of the old size and the sender's starts
        // empty. They must still end up equal, so what the vector held before may not show in the
        // result.
        std::vector<UInt8> newSender, newReceiver(receiverImage.size(), 0);
        DeltaStateSerializer w, r;
        w.InitDelta(&delta, &newSender, senderImage.data(), (UInt32)senderImage.size(), false);
        State s = Sample(step);
        s.Serialize(w, false);
        r.InitDelta(&delta, &newReceiver, receiverImage.data(), (UInt32)receiverImage.size(), true);
        receiverState.Serialize(r, false);
        EXPECT_TRUE(r.IsOk());
        EXPECT_TRUE(receiverState == Sample(step));
        EXPECT_EQ(newSender, newReceiver);
        // The images are replaced only after both sides are done, because the serializers were
        // given pointers into the old ones.
        senderImage = newSender;
        receiverImage = newReceiver;
        // Unchanged: one bit per value, and the view ID whole (it is never delta-coded).
        if (i == 3)
        {
            // That is 29 bits. The vector and the quaternion have a change bit per component, 3
            // and 4, and the view ID takes the last 16.
            EXPECT_EQ(delta.GetNumberOfBitsUsed(), 1u + 1 + 1 + 1 + 1 + 3 + 4 + 1 + 16);
        }
    }
}

// A shorter previous state (the sender began serializing one more value) reads the missing
// values as 0 and the missing string as empty, alike on both sides.
TEST(DeltaStateSerializer, AShortPreviousStateReadsMissingValuesAsZero)
{
    // The image covers only the first int; the second int, the string and the float lie beyond its
    // end.
    const std::vector<UInt8> previous = IntImage(9);
    BitStream stream;
    std::vector<UInt8> senderImage, receiverImage;
    DeltaStateSerializer w, r;
    w.InitDelta(&stream, &senderImage, previous.data(), 4, false);
    SInt32 a = 9, b = 0;
    std::string text = "";
    float f = 3.0f;
    w.SerializeInt(a);
    w.SerializeInt(b);
    w.SerializeString(text);
    w.SerializeFloat(f, 0.1f);
    // The 9 is unchanged, and 0 and the empty string equal what a missing value reads as, which
    // makes three 0 bits. Then 3.0f (0x40400000) differs from 0 and follows a 1 bit, low byte
    // first.
    EXPECT_EQ(BitString(stream), Bits("0 0 0 1 00000000 00000000 01000000 01000000"));

    r.InitDelta(&stream, &receiverImage, previous.data(), 4, true);
    // The start values differ from the expected ones, so a value left unassigned would show.
    SInt32 ra = -1, rb = -1;
    std::string rtext = "x";
    float rf = 0.0f;
    r.SerializeInt(ra);
    r.SerializeInt(rb);
    r.SerializeString(rtext);
    r.SerializeFloat(rf, 0.1f);
    EXPECT_EQ(ra, 9);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(rtext, "");
    EXPECT_EQ(rf, 3.0f);
    EXPECT_EQ(senderImage, receiverImage);
}

// At most 4095 characters travel. The sender's image keeps what travelled, so the next
// update of the same long text costs one bit and the values after it stay in step.
TEST(DeltaStateSerializer, LongStringsArriveCutAndKeepDeltaImagesInStep)
{
    std::string longText(5000, 'q');
    BitStream plainStream;
    DeltaStateSerializer plainWriter, plainReader;
    plainWriter.InitPlain(&plainStream, false);
    plainWriter.SerializeString(longText);
    plainReader.InitPlain(&plainStream, true);
    std::string arrived;
    plainReader.SerializeString(arrived);
    EXPECT_EQ(arrived, std::string(4095, 'q'));

    std::vector<UInt8> senderImage, receiverImage;
    for (int update = 0; update < 2; update++)
    {
        SCOPED_TRACE(update);
        BitStream stream;
        std::vector<UInt8> newSender, newReceiver;
        DeltaStateSerializer w, r;
        w.InitDelta(&stream, &newSender, senderImage.data(), (UInt32)senderImage.size(), false);
        std::string text = longText;
        // A value after the string exposes images of different lengths: the int would then be
        // looked up at the wrong place.
        SInt32 after = 77;
        w.SerializeString(text);
        w.SerializeInt(after);
        if (update == 1)
        {
            EXPECT_FALSE(w.GetWritten());
            // One 0 bit for the string and one for the int. This works only if the sender compares
            // the 5000 characters as cut to 4095 with its image.
            EXPECT_EQ(stream.GetNumberOfBitsUsed(), 2u);
        }
        r.InitDelta(&stream, &newReceiver, receiverImage.data(), (UInt32)receiverImage.size(), true);
        std::string readText;
        SInt32 readAfter = 0;
        r.SerializeString(readText);
        r.SerializeInt(readAfter);
        // In the second update no characters travel, so the text comes from the receiver's own
        // image.
        EXPECT_EQ(readText, std::string(4095, 'q'));
        EXPECT_EQ(readAfter, 77);
        EXPECT_EQ(newSender, newReceiver);
        senderImage = newSender;
        receiverImage = newReceiver;
    }
}
} // namespace
