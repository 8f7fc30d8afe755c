// The readable text of a data file: header, external references, type trees and each
// object's fields, decoded with the stored trees the way the name-matched reader sees them.
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Turns a data file image into text in one pass, appending to a single string. The outer function
// opens the image and lists what its tables hold, then starts a printer at the first byte of each
// live object that has a type tree. The printer walks tree and bytes together: one position is
// passed by reference through the recursion, so each field begins where the one before it ended
// and nodes must be visited in stored order. A read past the object's end stops that object only.
class FieldPrinter
{
public:
    FieldPrinter(const std::vector<UInt8>& image, SInt32 end, bool swap, std::string& out)
        : m_Image(image), m_End(end), m_Swap(swap), m_Out(out)
    {
    }

    bool Print(const TypeTree& node, SInt32& position, int depth)
    {
        // Alignment comes before the node is read and counts from the start of the image, not of
        // the object: 13 becomes 16, 16 stays.
        if (node.m_MetaFlag & kAlignBytesFlag)
            position = (position + 3) & ~3;
        Indent(depth);
        m_Out += node.m_Name + " (" + node.m_Type + ")";
        // Childless nodes are dealt with first, even arrays, so the array branch can rely on a
        // last child to use as its element.
        if (node.m_Children.empty())
        {
            std::string value;
            if (!Leaf(node, position, value))
                return Fail();
            m_Out += " " + value + "\n";
            return true;
        }
        if (node.m_IsArray)
        {
            SInt32 count = 0;
            if (!Read(position, &count, 4))
                return Fail();
            position += 4;
            const TypeTree& element = node.m_Children.back();
            // An element is taken to need at least one byte, so a count of 1000 with 20 bytes left
            // fails here, before the loop or the string copy.
            if (count < 0 || (SInt64)count > (SInt64)(m_End - position))
                return Fail();
            if (element.m_Type == "char" && element.m_Children.empty() && element.m_ByteSize == 1)
            {
                m_Out += " \"" + std::string((const char*)&m_Image[(size_t)position], (size_t)count) + "\"\n";
                position += count;
                return true;
            }
            m_Out += FormatToString(" [%d]\n", count);
            for (SInt32 i = 0; i < count; i++)
                if (!Print(element, position, depth + 1))
                    return false;
            return true;
        }
        m_Out += "\n";
        for (const TypeTree& child : node.m_Children)
            if (!Print(child, position, depth + 1))
                return false;
        return true;
    }

private:
    // Called only where a read or count fails; outer levels just pass false up, so the marker
    // appears once per object.
    bool Fail()
    {
        m_Out += " <data ends here>\n";
        return false;
    }
    void Indent(int depth) { m_Out.append((size_t)depth * 2, ' '); }

    // Leaves the position to the caller. The sum is made in 64 bits so that a large position
    // cannot wrap past the check.
    bool Read(SInt32 position, void* out, SInt32 size)
    {
        if (position < 0 || size < 0 || (SInt64)position + size > m_End)
            return false;
        std::memcpy(out, &m_Image[(size_t)position], (size_t)size);
        if (m_Swap)
        {
            // Reverses the value as a whole: 00 00 01 02 becomes 02 01 00 00, which is 258 on a
            // little-endian host.
            UInt8* b = static_cast<UInt8*>(out);
            for (SInt32 i = 0; i < size / 2; i++)
                std::swap(b[i], b[size - 1 - i]);
        }
        return true;
    }

    bool Leaf(const TypeTree& node, SInt32& position, std::string& value)
    {
        const std::string& t = node.m_Type;
        const SInt32 size = node.m_ByteSize;
        // The raw buffer holds eight bytes, so a larger or negative size is refused before
        // reading.
        if (size < 0 || size > 8)
            return false;
        UInt8 raw[8] = {0};
        if (!Read(position, raw, size))
            return false;
        // Moves on whether or not the type is recognised below, which keeps the following fields
        // in step.
        position += size;
        if (t == "float" && size == 4)
        {
            float f;
            std::memcpy(&f, raw, 4);
            // Nine significant digits are enough to get the same float back; a double needs
            // seventeen.
            value = FormatToString("%.9g", f);
        }
        else if (t == "double" && size == 8)
        {
            double d;
            std::memcpy(&d, raw, 8);
            value = FormatToString("%.17g", d);
        }
        else if ((t == "bool" || t == "UInt8") && size == 1)
            value = FormatToString("%u", raw[0]);
        else if ((t == "char" || t == "SInt8") && size == 1)
            value = FormatToString("%d", (int)(SInt8)raw[0]);
        else if (t == "SInt16" && size == 2)
        {
            SInt16 v;
            std::memcpy(&v, raw, 2);
            value = FormatToString("%d", v);
        }
        else if (t == "UInt16" && size == 2)
        {
            UInt16 v;
            std::memcpy(&v, raw, 2);
            value = FormatToString("%u", v);
        }
        else if ((t == "UInt32" || t == "unsigned int") && size == 4)
        {
            UInt32 v;
            std::memcpy(&v, raw, 4);
            value = FormatToString("%u", v);
        }
        else if (size == 4)
        {
            SInt32 v;
            std::memcpy(&v, raw, 4);
            value = FormatToString("%d", v);
        }
        else if (size == 8)
        {
            SInt64 v;
            std::memcpy(&v, raw, 8);
            value = FormatToString("%lld", (long long)v);
        }
        else
            value = FormatToString("<%d bytes>", size);
        return true;
    }

    const std::vector<UInt8>& m_Image;
    // Offset in the image just past the last readable byte.
    SInt32 m_End;
    bool m_Swap;
    std::string& m_Out;
};
} // namespace

std::string DumpDataFile(const std::vector<UInt8>& image, const std::string& name)
{
    std::string out;
    SerializedFile file;
    if (!file.OpenMemory(name, image.data(), (SInt32)image.size(), 0))
    {
        out += "'" + name + "' is not a readable data file\n";
        return out;
    }
    out += FormatToString("file '%s': %zu bytes, format version %d, %s\n", name.c_str(), image.size(),
                          file.GetFormatVersion(), file.IsBigEndian() ? "big-endian" : "little-endian");
    if (!file.GetTrailingText().empty())
        out += "trailing text: " + file.GetTrailingText() + "\n";
    const auto& externals = file.GetExternalReferences();
    for (size_t i = 0; i < externals.size(); i++)
        out += FormatToString("external %zu: '%s' type %d guid %08x%08x%08x%08x\n", i + 1,
                              externals[i].pathName.c_str(), externals[i].type, externals[i].guid.data[0],
                              externals[i].guid.data[1], externals[i].guid.data[2], externals[i].guid.data[3]);
    for (const auto& type : file.GetTypes())
    {
        out += FormatToString("type %d:\n", type.first);
        if (type.second.m_StoredTree)
            type.second.m_StoredTree->DebugPrint(out, 1);
    }
    const SInt32 dataEnd = (SInt32)image.size();
    for (const auto& entry : file.GetObjectTable())
    {
        const ObjectTableEntry& info = entry.second;
        out += FormatToString("object %d: class %d, type %d, bytes %d..%d%s\n", entry.first, info.classID, info.typeID,
                              info.byteStart, info.byteStart + info.byteSize,
                              info.isDestroyed ? " (destroyed)" : "");
        if (info.isDestroyed)
            continue;
        const TypeTree* tree = file.GetTypeTreeForObject(entry.first);
        if (tree == nullptr)
            continue;
        SInt32 position = info.byteStart;
        // With start 100, size 50 and an image of 120 bytes, the end becomes 120: fields that fit
        // still print, then the marker follows.
        const SInt64 end = (SInt64)info.byteStart + info.byteSize;
        FieldPrinter printer(image, end <= dataEnd && end >= 0 ? (SInt32)end : dataEnd, file.IsBigEndian(), out);
        // The result can be ignored because the next object starts from its own table entry.
        printer.Print(*tree, position, 1);
    }
    return out;
}
