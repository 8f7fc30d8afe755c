/*
 * Values, text and single bits are appended to the current cell, and a fresh cell is linked in
 * when a value does not fit. Binary and text stores both end in StoreBytes, which flushes pending
 * bits first, so bits and bytes keep the order of the calls. A stack of remembered positions lets
 * earlier values be patched after later ones are written. Reads share the used offset with stores,
 * and Collapse joins the cells at the end.
 */
#include "Runtime/Filters/Mesh/TriangleStrips/ChunkedByteArray.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Returns null when either allocation fails, after freeing what it had. A capacity of zero or less
// gives a cell without data; the first store then links a bigger one behind it.
ChunkedByteArray::Cell* NewCell(SInt32 capacity)
{
    auto* cell = static_cast<ChunkedByteArray::Cell*>(std::malloc(sizeof(ChunkedByteArray::Cell)));
    if (cell == nullptr)
        return nullptr;
    cell->next = nullptr;
    cell->used = 0;
    cell->capacity = std::max(capacity, 0);
    cell->data = nullptr;
    if (cell->capacity > 0)
    {
        cell->data = static_cast<UInt8*>(std::malloc((size_t)cell->capacity));
        if (cell->data == nullptr)
        {
            std::free(cell);
            return nullptr;
        }
    }
    return cell;
}
} // namespace

ChunkedByteArray::ChunkedByteArray(SInt32 capacity, const void* initialData)
{
    // If this allocation fails, m_Current is null too, and StoreBytes and ReadBytes return false
    // from then on.
    m_First = NewCell(capacity);
    m_Current = m_First;
    m_LastAddress = m_First != nullptr ? m_First->data : nullptr;
    if (m_First != nullptr && initialData != nullptr && m_First->capacity > 0)
        std::memcpy(m_First->data, initialData, (size_t)m_First->capacity);
}

ChunkedByteArray::~ChunkedByteArray()
{
    std::free(m_Collapsed);
    std::free(m_Addresses);
    for (Cell* cell = m_First; cell != nullptr;)
    {
        Cell* next = cell->next;
        std::free(cell->data);
        std::free(cell);
        cell = next;
    }
}

bool ChunkedByteArray::StoreBytes(const void* value, SInt32 size)
{
    if (m_BitCount != 0)
        EndBits();
    if (m_Current == nullptr)
        return false;
    // A value goes whole into one cell, so the old cell's tail may stay unused: with 4094 of 4096
    // bytes used, a 4-byte value opens a cell of 8192.
    if (m_Current->used + size > m_Current->capacity)
    {
        // A first capacity too small for the value would otherwise double into nothing.
        const SInt32 grown = m_Current->capacity <= 0x3FFFFFFF ? m_Current->capacity * 2 : m_Current->capacity;
        Cell* cell = NewCell(std::max(grown, size));
        if (cell == nullptr)
            return false;
        cell->next = m_Current->next;
        m_Current->next = cell;
        m_Current = cell;
    }
    UInt8* at = m_Current->data + m_Current->used;
    std::memcpy(at, value, (size_t)size);
    // PushAddress remembers this address, so it must be the start of the value, not the end.
    m_LastAddress = at;
    m_Current->used += size;
    return true;
}

void ChunkedByteArray::StoreASCII(const char* text)
{
    for (const char* c = text; *c != '\0'; c++)
    {
        if (*c == '\n')
            StoreASCII('\r');
        StoreASCII(*c);
    }
}

void ChunkedByteArray::StoreASCII(char character)
{
    StoreBytes(&character, 1);
}

void ChunkedByteArray::StoreNumberText(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    StoreASCII(static_cast<const char*>(text));
}

void ChunkedByteArray::StoreASCII(float value)
{
    StoreNumberText("%f", (double)value);
}
void ChunkedByteArray::StoreASCII(double value)
{
    StoreNumberText("%f", value);
}
// Stores the number as text: 65 becomes the two characters 6 and 5, not the letter A.
void ChunkedByteArray::StoreASCII(UInt8 value)
{
    StoreNumberText("%u", (unsigned)value);
}
void ChunkedByteArray::StoreASCII(UInt16 value)
{
    StoreNumberText("%u", (unsigned)value);
}
void ChunkedByteArray::StoreASCII(UInt32 value)
{
    StoreNumberText("%u", (unsigned)value);
}
void ChunkedByteArray::StoreASCII(SInt16 value)
{
    StoreNumberText("%d", (int)value);
}
void ChunkedByteArray::StoreASCII(SInt32 value)
{
    StoreNumberText("%d", (int)value);
}
void ChunkedByteArray::StoreASCII(bool value)
{
    // The literals decay to const char*, which picks the string overload rather than this one
    // again.
    StoreASCII(value ? "true" : "false");
}

void ChunkedByteArray::StoreBit(int bit)
{
    m_BitByte = (UInt8)(m_BitByte * 2 + (bit != 0 ? 1 : 0));
    m_BitCount++;
    if (m_BitCount == 8)
    {
        // The counter is cleared before the store because StoreBytes calls EndBits while bits are
        // pending.
        const UInt8 byte = m_BitByte;
        m_BitCount = 0;
        m_BitByte = 0;
        StoreBytes(&byte, 1);
    }
}

// Bits 1, 0, 1 followed by five zeros store the byte 0xA0. With no bits pending, nothing is
// stored.
void ChunkedByteArray::EndBits()
{
    while (m_BitCount != 0)
        StoreBit(0);
}

bool ChunkedByteArray::PushAddress()
{
    if (m_AddressCount == m_AddressCapacity)
    {
        // The count is 16 bits wide, so the stack ends at 65535 entries; its capacity runs 1, 2, 4
        // up to 32768, then 65535.
        if (m_AddressCapacity == 0xFFFF)
            return false;
        const UInt16 capacity =
            m_AddressCapacity == 0 ? 1 : (UInt16)std::min<UInt32>((UInt32)m_AddressCapacity * 2, 0xFFFF);
        auto* grown = static_cast<UInt8**>(std::realloc(m_Addresses, sizeof(UInt8*) * capacity));
        if (grown == nullptr)
            return false;
        m_Addresses = grown;
        m_AddressCapacity = capacity;
    }
    m_Addresses[m_AddressCount++] = m_LastAddress;
    return true;
}

void ChunkedByteArray::PopAndWrite(const void* value, size_t size)
{
    if (m_AddressCount == 0)
        return;
    // The last address remembered is patched first. The value must be as wide as the one stored
    // there, or it overwrites the bytes that follow.
    UInt8* at = m_Addresses[--m_AddressCount];
    if (at != nullptr)
        std::memcpy(at, value, size);
}

bool ChunkedByteArray::ReadBytes(void* value, SInt32 size)
{
    // Only the current cell is read; there is no step to the next one.
    if (m_Current == nullptr || m_Current->used + size > m_Current->capacity)
    {
        std::memset(value, 0, (size_t)size);
        return false;
    }
    UInt8* at = m_Current->data + m_Current->used;
    std::memcpy(value, at, (size_t)size);
    m_LastAddress = at;
    m_Current->used += size;
    return true;
}

UInt32 ChunkedByteArray::GetSize() const
{
    UInt32 total = 0;
    for (const Cell* cell = m_First; cell != nullptr; cell = cell->next)
        total += (UInt32)cell->used;
    return total;
}

UInt8* ChunkedByteArray::Collapse(UInt8* destination)
{
    // Pending bits must become a byte before the size is taken, or the buffer would be too small
    // for them.
    EndBits();
    if (destination == nullptr)
    {
        // The pointer returned by an earlier call without a destination dies here.
        std::free(m_Collapsed);
        m_Collapsed = nullptr;
        const UInt32 total = GetSize();
        if (total == 0)
            return nullptr;
        m_Collapsed = static_cast<UInt8*>(std::malloc(total));
        if (m_Collapsed == nullptr)
            return nullptr;
        destination = m_Collapsed;
    }
    UInt8* out = destination;
    for (const Cell* cell = m_First; cell != nullptr; cell = cell->next)
    {
        if (cell->used > 0)
            std::memcpy(out, cell->data, (size_t)cell->used);
        out += cell->used;
    }
    // Later patches would change the cells but not the copy just made.
    m_AddressCount = 0;
    return destination;
}
