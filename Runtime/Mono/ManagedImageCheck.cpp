/*
 * Walks the bytes of a CLI image and decides whether its headers, metadata tables, signature blobs
 * and method bodies are well-formed and within bounds, so that a damaged file is refused before a
 * runtime parses it. One ImageCheck object runs five stages in a fixed order. Each stage stores
 * offsets, row counts or sizes that later stages read without testing them again. The layout
 * tables at the top drive both the size of a metadata row and the check of its cells. The first
 * failure ends the run, and its short text becomes the caller's fault string.
 */
#include "Runtime/Mono/ManagedImageCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// ---- metadata table layout ----

enum Heap : uint8_t
{
    // The heap values index m_HeapIndexSize, so their order and that array's length belong
    // together.
    kStrings,
    kGuid,
    kBlob,
};

// Each value is the position of its entry in kCodedIndices. A kind inserted in only one of the two
// lists would shift every later lookup to the wrong target tables.
enum CodedKind : uint8_t
{
    kTypeDefOrRef,
    kHasConstant,
    kHasCustomAttribute,
    kHasFieldMarshal,
    kHasDeclSecurity,
    kMemberRefParent,
    kHasSemantics,
    kMethodDefOrRef,
    kMemberForwarded,
    kImplementation,
    kCustomAttributeType,
    kResolutionScope,
    kTypeOrMethodDef,
    kCodedKindCount
};

// Zero cannot mark an unused tag because table 0 is a real table, so the marker is negative and
// has to be tested before it is used as an index into m_Rows.
const int kNoTable = -1;
const int kTableCount = 0x2D; // up to GenericParamConstraint

// A coded index packs a table choice into its low tagBits bits and a 1-based row number into the
// bits above them.
struct CodedIndex
{
    int tagBits;
    int tableCount;
    // Sized for the longest entry, the 22 targets of kHasCustomAttribute. Unlisted slots are zero
    // and would read as table 0, so loops and tag tests must stop at tableCount.
    int tables[22];
};

// Target tables of each coded index, in tag order; kNoTable marks an unused tag.
const CodedIndex kCodedIndices[kCodedKindCount] = {
    {2, 3, {0x02, 0x01, 0x1B}},
    {2, 3, {0x04, 0x08, 0x17}},
    {5, 22, {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14,
             0x11, 0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B}},
    {1, 2, {0x04, 0x08}},
    {2, 3, {0x02, 0x06, 0x20}},
    {3, 5, {0x02, 0x01, 0x1A, 0x06, 0x1B}},
    {1, 2, {0x14, 0x17}},
    {1, 2, {0x06, 0x0A}},
    {1, 2, {0x04, 0x06}},
    {2, 3, {0x26, 0x23, 0x27}},
    {3, 5, {kNoTable, kNoTable, 0x06, 0x0A, kNoTable}},
    {2, 4, {0x00, 0x1A, 0x23, 0x01}},
    {1, 2, {0x02, 0x06}},
};

// A column: a fixed-size constant, a heap index, a table index (a list when it starts a
// run of rows in the target table) or a coded index.
enum ColumnKind : uint8_t
{
    kU2,
    kU4,
    kHeapIndex,
    kTableIndex,
    kListIndex,
    kCoded,
};

struct Column
{
    ColumnKind kind;
    int target; // heap, table or coded kind
};

// Shorthand that keeps kSchemas readable as one row per table. The names are short enough to clash
// with other code, so they are undefined right after the table.
#define U2 {kU2, 0}
#define U4 {kU4, 0}
#define STR {kHeapIndex, kStrings}
#define GUID {kHeapIndex, kGuid}
#define BLOB {kHeapIndex, kBlob}
#define TAB(t) {kTableIndex, t}
#define LIST(t) {kListIndex, t}
#define CODED(k) {kCoded, k}

struct TableSchema
{
    int columnCount;
    // Nine is the widest row, that of Assembly and AssemblyRef. Slots past columnCount are
    // zero-filled and would look like kU2 columns, so only columnCount may end a loop over them.
    Column columns[9];
};

// The position in this array is the table number, and the column order is the order in the file.
// One wrong column changes the row size, which moves every later cell and every later table.
// CheckSignatureCell names columns by their zero-based position here, so the two must change
// together.
const TableSchema kSchemas[kTableCount] = {
    /* 00 Module */ {5, {U2, STR, GUID, GUID, GUID}},
    /* 01 TypeRef */ {3, {CODED(kResolutionScope), STR, STR}},
    /* 02 TypeDef */ {6, {U4, STR, STR, CODED(kTypeDefOrRef), LIST(0x04), LIST(0x06)}},
    /* 03 FieldPtr */ {1, {TAB(0x04)}},
    /* 04 Field */ {3, {U2, STR, BLOB}},
    /* 05 MethodPtr */ {1, {TAB(0x06)}},
    /* 06 MethodDef */ {6, {U4, U2, U2, STR, BLOB, LIST(0x08)}},
    /* 07 ParamPtr */ {1, {TAB(0x08)}},
    /* 08 Param */ {3, {U2, U2, STR}},
    /* 09 InterfaceImpl */ {2, {TAB(0x02), CODED(kTypeDefOrRef)}},
    /* 0A MemberRef */ {3, {CODED(kMemberRefParent), STR, BLOB}},
    /* 0B Constant */ {3, {U2, CODED(kHasConstant), BLOB}},
    /* 0C CustomAttribute */ {3, {CODED(kHasCustomAttribute), CODED(kCustomAttributeType), BLOB}},
    /* 0D FieldMarshal */ {2, {CODED(kHasFieldMarshal), BLOB}},
    /* 0E DeclSecurity */ {3, {U2, CODED(kHasDeclSecurity), BLOB}},
    /* 0F ClassLayout */ {3, {U2, U4, TAB(0x02)}},
    /* 10 FieldLayout */ {2, {U4, TAB(0x04)}},
    /* 11 StandAloneSig */ {1, {BLOB}},
    /* 12 EventMap */ {2, {TAB(0x02), LIST(0x14)}},
    /* 13 EventPtr */ {1, {TAB(0x14)}},
    /* 14 Event */ {3, {U2, STR, CODED(kTypeDefOrRef)}},
    /* 15 PropertyMap */ {2, {TAB(0x02), LIST(0x17)}},
    /* 16 PropertyPtr */ {1, {TAB(0x17)}},
    /* 17 Property */ {3, {U2, STR, BLOB}},
    /* 18 MethodSemantics */ {3, {U2, TAB(0x06), CODED(kHasSemantics)}},
    /* 19 MethodImpl */ {3, {TAB(0x02), CODED(kMethodDefOrRef), CODED(kMethodDefOrRef)}},
    /* 1A ModuleRef */ {1, {STR}},
    /* 1B TypeSpec */ {1, {BLOB}},
    /* 1C ImplMap */ {4, {U2, CODED(kMemberForwarded), STR, TAB(0x1A)}},
    /* 1D FieldRVA */ {2, {U4, TAB(0x04)}},
    /* 1E EncLog */ {2, {U4, U4}},
    /* 1F EncMap */ {1, {U4}},
    /* 20 Assembly */ {9, {U4, U2, U2, U2, U2, U4, BLOB, STR, STR}},
    /* 21 AssemblyProcessor */ {1, {U4}},
    /* 22 AssemblyOS */ {3, {U4, U4, U4}},
    /* 23 AssemblyRef */ {9, {U2, U2, U2, U2, U4, BLOB, STR, STR, BLOB}},
    /* 24 AssemblyRefProcessor */ {2, {U4, TAB(0x23)}},
    /* 25 AssemblyRefOS */ {4, {U4, U4, U4, TAB(0x23)}},
    /* 26 File */ {3, {U4, STR, BLOB}},
    /* 27 ExportedType */ {5, {U4, U4, STR, STR, CODED(kImplementation)}},
    /* 28 ManifestResource */ {4, {U4, U4, STR, CODED(kImplementation)}},
    /* 29 NestedClass */ {2, {TAB(0x02), TAB(0x02)}},
    /* 2A GenericParam */ {4, {U2, U2, CODED(kTypeOrMethodDef), STR}},
    /* 2B MethodSpec */ {2, {CODED(kMethodDefOrRef), BLOB}},
    /* 2C GenericParamConstraint */ {2, {TAB(0x2A), CODED(kTypeDefOrRef)}},
};

#undef U2
#undef U4
#undef STR
#undef GUID
#undef BLOB
#undef TAB
#undef LIST
#undef CODED

// Row counts past 2^24 cannot be named by a metadata token.
const uint32_t kMaxRows = 0x00FFFFFF;

// ---- reading ----

class Reader
{
public:
    // Keeps only the pointer and the size: the bytes must outlive the reader. The read methods do
    // no bounds test of their own, so a caller proves the range first, with Has or with a limit
    // derived from it.
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    // Subtracting instead of adding keeps the test free of overflow for huge values. With 104
    // bytes, Has(100, 8) compares 8 with the 4 that are left and fails.
    bool Has(size_t offset, size_t count) const { return offset <= m_Size && count <= m_Size - offset; }
    uint8_t U8(size_t offset) const { return m_Data[offset]; }
    uint16_t U16(size_t offset) const { return (uint16_t)(m_Data[offset] | (m_Data[offset + 1] << 8)); }
    // Bytes are assembled one by one, so the offset needs no alignment and the host byte order
    // does not matter. The casts keep the top byte from being shifted into the sign bit of an int.
    uint32_t U32(size_t offset) const
    {
        return (uint32_t)m_Data[offset] | ((uint32_t)m_Data[offset + 1] << 8) | ((uint32_t)m_Data[offset + 2] << 16) |
               ((uint32_t)m_Data[offset + 3] << 24);
    }
    uint64_t U64(size_t offset) const { return (uint64_t)U32(offset) | ((uint64_t)U32(offset + 4) << 32); }
    const uint8_t* At(size_t offset) const { return m_Data + offset; }
    size_t Size() const { return m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

// The part of a section header needed to turn an RVA into a file offset. The bounds of the raw
// range are tested before an entry is stored.
struct Section
{
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawPointer;
};

// A heap or table stream as a range of file offsets, not offsets within the metadata. The present
// flag separates a missing stream from one of size zero.
struct StreamRange
{
    size_t offset = 0;
    size_t size = 0;
    bool present = false;
};

// The state of one check, built up stage by stage. An object serves a single run, because sections
// are appended and streams are marked present without ever being reset.
class ImageCheck
{
public:
    ImageCheck(const uint8_t* data, size_t size) : m_Image(data, size) {}

    bool Run()
    {
        // The order is a dependency chain and && stops at the first failure. Sections are needed
        // to map the metadata, streams to find the tables, row counts and offsets to read cells,
        // and the MethodDef offset to reach the bodies.
        return CheckHeaders() && CheckMetadataRoot() && CheckTableStream() && CheckTableCells() && CheckMethodBodies();
    }

    std::string m_Fault;

private:
    // Returns false so that a check can record its reason and leave in one statement. Callers
    // return at once, so the text kept is that of the first fault.
    bool Fail(const char* fault)
    {
        m_Fault = fault;
        return false;
    }

    // The file range [offset, offset + size) that holds an RVA range, inside one section's
    // stored bytes.
    bool MapRva(uint32_t rva, uint32_t size, size_t& offset, size_t* sectionEnd = nullptr) const
    {
        for (const Section& section : m_Sections)
        {
            // The first comparison has to come first: it keeps the unsigned subtraction from
            // wrapping. Only stored bytes count, so an address past rawSize does not map.
            if (rva < section.virtualAddress || rva - section.virtualAddress >= section.rawSize)
                continue;
            const uint32_t within = rva - section.virtualAddress;
            // A range that starts in this section but runs past its stored bytes fails at once,
            // since bytes of the next section need not follow it in memory.
            if (size > section.rawSize - within)
                return false;
            // With a section at address 0x2000 stored at file offset 0x200, RVA 0x2050 gives 0x50
            // within the section and file offset 0x250. The outputs are written only on success.
            offset = (size_t)section.rawPointer + within;
            if (sectionEnd != nullptr)
                *sectionEnd = (size_t)section.rawPointer + section.rawSize;
            return true;
        }
        return false;
    }

    // Goes from the DOS header to the PE header, the section table and the CLI header, and leaves
    // the metadata range in m_Metadata and m_MetadataSize. Sections have to be collected before
    // the first MapRva call, which searches them.
    bool CheckHeaders()
    {
        const Reader& r = m_Image;
        if (!r.Has(0, 64) || r.U16(0) != 0x5A4D)
            return Fail("no DOS header");
        const uint32_t pe = r.U32(0x3C);
        // The 24 bytes are the 4-byte signature and the 20-byte COFF header, so the fixed-offset
        // reads from the COFF header below need no further test.
        if (!r.Has(pe, 24) || r.U32(pe) != 0x00004550)
            return Fail("no PE signature");
        const size_t coff = pe + 4;
        const uint16_t sectionCount = r.U16(coff + 2);
        const uint16_t optionalSize = r.U16(coff + 16);
        const size_t optional = coff + 20;
        if (!r.Has(optional, optionalSize) || optionalSize < 2)
            return Fail("optional header out of bounds");
        const uint16_t magic = r.U16(optional);
        // The data directories start at a different offset in the 32-bit (0x10B) and 64-bit
        // (0x20B) optional headers. Everything after this choice is common to both.
        size_t directories = 0;
        if (magic == 0x10B)
            directories = optional + 96;
        else if (magic == 0x20B)
            directories = optional + 112;
        else
            return Fail("unknown optional header");
        // The directory count is the word just before the directories, so this bound covers the
        // read that follows.
        if (directories + 4 > optional + optionalSize)
            return Fail("optional header too small");
        const uint32_t directoryCount = r.U32(directories - 4);
        // The CLI header is data directory 14.
        if (directoryCount < 15 || directories + 15 * 8 > optional + optionalSize)
            return Fail("no CLI header directory");
        const uint32_t cliRva = r.U32(directories + 14 * 8);
        const uint32_t cliSize = r.U32(directories + 14 * 8 + 4);

        if (sectionCount == 0 || sectionCount > 96)
            return Fail("bad section count");
        const size_t table = optional + optionalSize;
        // Section headers are 40 bytes each. Proving the whole table here lets the loop read its
        // fields freely.
        if (!r.Has(table, (size_t)sectionCount * 40))
            return Fail("section table out of bounds");
        for (uint16_t i = 0; i < sectionCount; i++)
        {
            const size_t at = table + (size_t)i * 40;
            Section section{r.U32(at + 12), r.U32(at + 16), r.U32(at + 20)};
            // Tested before the section is stored, so every offset that MapRva later derives from
            // m_Sections lies inside the file.
            if (!r.Has(section.rawPointer, section.rawSize))
                return Fail("section data out of bounds");
            m_Sections.push_back(section);
        }

        size_t cli = 0;
        if (cliSize < 72 || !MapRva(cliRva, 72, cli))
            return Fail("CLI header out of bounds");
        // The header states its own size as well, and both that value and the directory's have to
        // cover the 72 bytes read from it.
        if (r.U32(cli) < 72)
            return Fail("CLI header too small");
        const uint32_t metadataRva = r.U32(cli + 8);
        const uint32_t metadataSize = r.U32(cli + 12);
        // The minimum of 16 lets CheckMetadataRoot read the signature and the version length
        // without a test. The whole metadata has to lie in one section, so later stages only
        // compare with its end.
        if (metadataSize < 16 || !MapRva(metadataRva, metadataSize, m_Metadata))
            return Fail("metadata out of bounds");
        m_MetadataSize = metadataSize;

        // Directories the runtime follows on its own: the debug directory (read when debugging
        // is on), and the CLI header's resources and strong-name signature.
        if (directoryCount > 6)
        {
            const uint32_t debugRva = r.U32(directories + 6 * 8);
            const uint32_t debugSize = r.U32(directories + 6 * 8 + 4);
            size_t debug = 0;
            if (debugSize != 0)
            {
                if (!MapRva(debugRva, debugSize, debug))
                    return Fail("debug directory out of bounds");
                // Debug entries are 28 bytes. A remainder shorter than one entry is not read.
                for (uint32_t at = 0; at + 28 <= debugSize; at += 28)
                {
                    const uint32_t dataSize = r.U32(debug + at + 16);
                    const uint32_t dataRva = r.U32(debug + at + 20);
                    const uint32_t dataPointer = r.U32(debug + at + 24);
                    size_t ignored = 0;
                    // An entry locates its data twice, by file offset and by RVA. The file offset
                    // has to be valid whenever there is data, while an RVA of zero means the data
                    // is not mapped and is skipped.
                    if (dataSize != 0 && (!r.Has(dataPointer, dataSize) || (dataRva != 0 && !MapRva(dataRva, dataSize, ignored))))
                        return Fail("debug data out of bounds");
                }
            }
        }
        // Offsets of the resources and strong-name pairs in the CLI header, each an RVA followed
        // by a size. An empty one may hold any RVA.
        for (size_t field : {24, 32})
        {
            const uint32_t rva = r.U32(cli + field);
            const uint32_t size = r.U32(cli + field + 4);
            size_t ignored = 0;
            if (size != 0 && !MapRva(rva, size, ignored))
                return Fail("CLI header directory out of bounds");
        }
        return true;
    }

    // Reads the version string and the stream headers that follow it, and records where each known
    // stream lies. All limits are taken from the end of the metadata, not the end of the file.
    bool CheckMetadataRoot()
    {
        const Reader& r = m_Image;
        const size_t root = m_Metadata;
        const size_t end = m_Metadata + m_MetadataSize;
        if (r.U32(root) != 0x424A5342)
            return Fail("no metadata signature");
        const uint32_t versionLength = r.U32(root + 12);
        if (versionLength > 255 || root + 16 + (size_t)versionLength + 4 > end)
            return Fail("metadata version out of bounds");
        // The version field is padded to a multiple of four, so a length of 10 advances by 12.
        // Rounding can pass the limit tested above, hence the second test.
        size_t at = root + 16 + ((versionLength + 3) & ~3u);
        if (at + 4 > end)
            return Fail("metadata root out of bounds");
        const uint16_t streamCount = r.U16(at + 2);
        at += 4;
        if (streamCount > 16)
            return Fail("too many metadata streams");
        for (uint16_t i = 0; i < streamCount; i++)
        {
            if (at + 8 > end)
                return Fail("stream header out of bounds");
            const uint32_t offset = r.U32(at);
            const uint32_t size = r.U32(at + 4);
            at += 8;
            size_t nameLength = 0;
            // The name has no stored length. The scan stops at the terminator, at the end of the
            // metadata or after 32 bytes, and the test below accepts only the first of these.
            while (at + nameLength < end && nameLength < 32 && r.U8(at + nameLength) != 0)
                nameLength++;
            if (at + nameLength >= end || nameLength >= 32)
                return Fail("stream name out of bounds");
            const std::string name(reinterpret_cast<const char*>(r.At(at)), nameLength);
            // Skips the name, its terminator and the padding to four bytes: a name of 2 characters
            // takes 4 bytes and one of 8 characters takes 12.
            at += (nameLength + 4) & ~(size_t)3;
            // Stream offsets count from the metadata root. Comparing with what is left after the
            // offset avoids an overflowing sum.
            if (offset > m_MetadataSize || size > m_MetadataSize - offset)
                return Fail("stream out of bounds");
            StreamRange range;
            range.offset = m_Metadata + offset;
            range.size = size;
            range.present = true;
            StreamRange* stream = nullptr;
            // Both names share one slot, so an image that carries the two of them fails as a
            // repeated stream.
            if (name == "#~" || name == "#-")
                stream = &m_Tables;
            else if (name == "#Strings")
                stream = &m_Strings;
            else if (name == "#Blob")
                stream = &m_Blob;
            else if (name == "#GUID")
                stream = &m_Guid;
            else if (name == "#US")
                stream = &m_UserStrings;
            // The runtime skips a stream it does not know and then trips over the heap it
            // lacks: an unknown or repeated name is a damaged one.
            if (stream == nullptr)
                return Fail("unknown metadata stream");
            if (stream->present)
                return Fail("repeated metadata stream");
            *stream = range;
        }
        // The GUID and user string streams may be absent; CheckCell then accepts only a null GUID
        // index.
        if (!m_Tables.present || !m_Strings.present || !m_Blob.present)
            return Fail("metadata stream missing");
        // Every in-range string index then ends inside the heap.
        if (m_Strings.size == 0 || r.U8(m_Strings.offset + m_Strings.size - 1) != 0)
            return Fail("string heap not terminated");
        // An empty user string heap is refused only when its stream is present.
        if (m_Blob.size == 0 || (m_UserStrings.present && m_UserStrings.size == 0))
            return Fail("empty heap");
        return true;
    }

    // Reads the row counts, then lays the tables out one after another to get the row size and
    // file offset of each. The file stores neither of these, so they follow entirely from
    // kSchemas, the row counts and the heap flags.
    bool CheckTableStream()
    {
        const Reader& r = m_Image;
        const size_t end = m_Tables.offset + m_Tables.size;
        size_t at = m_Tables.offset;
        if (at + 24 > end)
            return Fail("table header out of bounds");
        const uint8_t heapSizes = r.U8(at + 6);
        const uint64_t valid = r.U64(at + 8);
        at += 24;
        // A bit at or above kTableCount names a table with no schema. Its row size would be
        // unknown, and so would the position of the tables after it.
        if (valid >> kTableCount)
            return Fail("unknown metadata table");
        for (int t = 0; t < kTableCount; t++)
        {
            // A table without its bit has no count word in the file and keeps the zero rows it was
            // initialised with.
            if (!(valid & ((uint64_t)1 << t)))
                continue;
            if (at + 4 > end)
                return Fail("row counts out of bounds");
            m_Rows[t] = r.U32(at);
            at += 4;
            if (m_Rows[t] > kMaxRows)
                return Fail("row count too large");
        }
        // Some writers put an extra word here, announced by this flag.
        if (heapSizes & 0x40)
            at += 4;
        m_HeapIndexSize[kStrings] = (heapSizes & 0x01) ? 4 : 2;
        m_HeapIndexSize[kGuid] = (heapSizes & 0x02) ? 4 : 2;
        m_HeapIndexSize[kBlob] = (heapSizes & 0x04) ? 4 : 2;

        // This pass cannot be merged with the one above, because the width of an index column
        // depends on the row counts of tables that may come later. The 64-bit offset holds any
        // capped row count times its row size without wrapping.
        uint64_t offset = at;
        for (int t = 0; t < kTableCount; t++)
        {
            m_RowSize[t] = 0;
            for (int c = 0; c < kSchemas[t].columnCount; c++)
                m_RowSize[t] += ColumnSize(kSchemas[t].columns[c]);
            m_TableOffset[t] = (size_t)offset;
            offset += (uint64_t)m_Rows[t] * m_RowSize[t];
            // Tested after each table, which also catches a start already past the end. Passing it
            // for all tables is what lets CheckTableCells and CheckMethodBodies read rows without
            // bounds tests.
            if (offset > end)
                return Fail("tables out of bounds");
        }
        return true;
    }

    // Valid only once m_Rows and m_HeapIndexSize are filled in. The layout pass and the cell pass
    // both use it, so they agree on where a cell starts.
    int ColumnSize(const Column& column) const
    {
        switch (column.kind)
        {
        case kU2: return 2;
        case kU4: return 4;
        case kHeapIndex: return m_HeapIndexSize[column.target];
        case kTableIndex:
        case kListIndex: return m_Rows[column.target] < 0x10000 ? 2 : 4;
        case kCoded:
        {
            const CodedIndex& coded = kCodedIndices[column.target];
            uint32_t most = 0;
            for (int i = 0; i < coded.tableCount; i++)
                if (coded.tables[i] != kNoTable && m_Rows[coded.tables[i]] > most)
                    most = m_Rows[coded.tables[i]];
            // The tag takes bits away from the row number, and the largest target table decides
            // for the whole column. With 2 tag bits, 14 remain: 16383 rows still fit in two bytes,
            // 16384 need four.
            return most < (1u << (16 - coded.tagBits)) ? 2 : 4;
        }
        }
        return 4;
    }

    uint32_t ReadCell(size_t offset, int size) const { return size == 2 ? m_Image.U16(offset) : m_Image.U32(offset); }

    // Decodes the compressed length at the head of the blob and tests that header and contents
    // both fit in the heap. The first byte tells whether the header takes 1, 2 or 4 bytes; the
    // bytes 0x81 0x02, for example, give 258.
    bool BlobInBounds(uint32_t index) const
    {
        if (index >= m_Blob.size)
            return false;
        const size_t at = m_Blob.offset + index;
        const size_t left = m_Blob.size - index;
        const uint8_t first = m_Image.U8(at);
        size_t header = 0, length = 0;
        if ((first & 0x80) == 0)
            header = 1, length = first;
        else if ((first & 0xC0) == 0x80)
        {
            if (left < 2)
                return false;
            header = 2, length = ((size_t)(first & 0x3F) << 8) | m_Image.U8(at + 1);
        }
        else if ((first & 0xE0) == 0xC0)
        {
            if (left < 4)
                return false;
            header = 4, length = ((size_t)(first & 0x1F) << 24) | ((size_t)m_Image.U8(at + 1) << 16) |
                                 ((size_t)m_Image.U8(at + 2) << 8) | m_Image.U8(at + 3);
        }
        else
            return false;
        // The first comparison guards the subtraction in the second.
        return header <= left && length <= left - header;
    }

    // ---- signatures ----
    // The runtime asserts (and so aborts the player) on signature bytes it does not expect:
    // every signature blob is walked by the grammar of its kind before the image is handed over.

    struct Sig
    {
        // Half-open range of file offsets: at moves forward as bytes are consumed and end stays
        // put.
        size_t at, end;
    };

    // The contents of a blob already known to be in bounds.
    Sig BlobSig(uint32_t index) const
    {
        const size_t at = m_Blob.offset + index;
        const uint8_t lead = m_Image.U8(at);
        // Repeats the decoding of BlobInBounds without its tests, so it may be called only after
        // CheckCell has accepted the same index.
        size_t header = 1, length = lead;
        if ((lead & 0xC0) == 0x80)
            header = 2, length = ((size_t)(lead & 0x3F) << 8) | m_Image.U8(at + 1);
        else if ((lead & 0xE0) == 0xC0)
            header = 4, length = ((size_t)(lead & 0x1F) << 24) | ((size_t)m_Image.U8(at + 1) << 16) |
                                 ((size_t)m_Image.U8(at + 2) << 8) | m_Image.U8(at + 3);
        return Sig{at + header, at + header + length};
    }

    // Every byte a signature consumes is tested against end, here or through SigPeek before a
    // direct step forward, so a walk cannot leave its blob.
    bool SigByte(Sig& sig, uint8_t& value) const
    {
        if (sig.at >= sig.end)
            return false;
        value = m_Image.U8(sig.at++);
        return true;
    }

    bool SigPeek(const Sig& sig, uint8_t& value) const
    {
        if (sig.at >= sig.end)
            return false;
        value = m_Image.U8(sig.at);
        return true;
    }

    // Reads a compressed number of 1, 2 or 4 bytes. A first byte with its top three bits set
    // matches no form and fails.
    bool SigNumber(Sig& sig, uint32_t& value) const
    {
        uint8_t lead = 0;
        if (!SigByte(sig, lead))
            return false;
        if ((lead & 0x80) == 0)
        {
            value = lead;
            return true;
        }
        uint8_t b1 = 0, b2 = 0, b3 = 0;
        if ((lead & 0xC0) == 0x80)
        {
            if (!SigByte(sig, b1))
                return false;
            value = ((uint32_t)(lead & 0x3F) << 8) | b1;
            return true;
        }
        if ((lead & 0xE0) == 0xC0)
        {
            if (!SigByte(sig, b1) || !SigByte(sig, b2) || !SigByte(sig, b3))
                return false;
            value = ((uint32_t)(lead & 0x1F) << 24) | ((uint32_t)b1 << 16) | ((uint32_t)b2 << 8) | b3;
            return true;
        }
        return false;
    }

    // A TypeDef, TypeRef or TypeSpec row, encoded with a two-bit tag.
    bool SigTypeToken(Sig& sig) const
    {
        uint32_t value = 0;
        if (!SigNumber(sig, value))
            return false;
        static const int tables[3] = {0x02, 0x01, 0x1B};
        const uint32_t tag = value & 3, row = value >> 2;
        // A value of 13 is binary 1101: tag 1 and row 3, so the third TypeRef. Row 0 is refused
        // here, although a null index is allowed in a table cell.
        return tag < 3 && row >= 1 && row <= m_Rows[tables[tag]];
    }

    // Consumes any run of custom modifiers, each a marker byte and a type token. Finding none is a
    // success and leaves the position unchanged.
    bool SigCustomMods(Sig& sig) const
    {
        uint8_t next = 0;
        while (SigPeek(sig, next) && (next == 0x1F || next == 0x20))
        {
            sig.at++;
            if (!SigTypeToken(sig))
                return false;
        }
        return true;
    }

    // Recursive descent over one type. On success the position stands just after it, which lets
    // callers read several types in a row.
    bool SigType(Sig& sig, int depth) const
    {
        // Nesting comes from the file, so without a limit a long chain of pointer or array bytes
        // would exhaust the native stack.
        if (depth > 64)
            return false;
        if (!SigCustomMods(sig))
            return false;
        uint8_t type = 0;
        if (!SigByte(sig, type))
            return false;
        uint32_t number = 0;
        switch (type)
        {
        case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x16: case 0x18: case 0x19:
        case 0x1C:
            return true;
        case 0x0F: // pointer, possibly to void
        {
            uint8_t next = 0;
            if (!SigCustomMods(sig))
                return false;
            // Void is missing from the simple types above, so it passes only where it is allowed:
            // here behind a pointer, and as a return type in SigParam.
            if (SigPeek(sig, next) && next == 0x01)
            {
                sig.at++;
                return true;
            }
            return SigType(sig, depth + 1);
        }
        case 0x10: // by reference
        case 0x1D: // vector
        case 0x45: // pinned
            return SigType(sig, depth + 1);
        case 0x11:
        case 0x12:
            return SigTypeToken(sig);
        case 0x13:
        case 0x1E:
            // Only the encoding of the generic parameter number is tested, not its value.
            return SigNumber(sig, number);
        case 0x14: // array: element type, rank, sizes, lower bounds
        {
            uint32_t rank = 0, count = 0;
            // Sizes and lower bounds may each be given for fewer dimensions than the rank, but not
            // for more.
            if (!SigType(sig, depth + 1) || !SigNumber(sig, rank) || rank == 0 || !SigNumber(sig, count) || count > rank)
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigNumber(sig, number))
                    return false;
            if (!SigNumber(sig, count) || count > rank)
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigNumber(sig, number))
                    return false;
            return true;
        }
        case 0x15: // generic instance
        {
            uint8_t kind = 0;
            uint32_t count = 0;
            // Every type argument takes at least one byte, so a count above the bytes left cannot
            // be met and is refused before the loop. The other counted lists use the same test.
            if (!SigByte(sig, kind) || (kind != 0x11 && kind != 0x12) || !SigTypeToken(sig) || !SigNumber(sig, count) ||
                count == 0 || count > sig.end - sig.at)
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigType(sig, depth + 1))
                    return false;
            return true;
        }
        case 0x1B: // function pointer
            // A function pointer embeds a whole method signature. The depth is passed on, so
            // mutual recursion between the two methods meets the same limit.
            return SigMethod(sig, depth + 1);
        default:
            return false;
        }
    }

    // A return or parameter type: by reference, typed reference or void where allowed.
    bool SigParam(Sig& sig, int depth, bool isReturn) const
    {
        if (!SigCustomMods(sig))
            return false;
        uint8_t next = 0;
        if (!SigPeek(sig, next))
            return false;
        if (next == 0x16 || (isReturn && next == 0x01))
        {
            sig.at++;
            return true;
        }
        return SigType(sig, depth + 1);
    }

    // Order of the parts: calling convention, generic parameter count if flagged, parameter count,
    // return type, parameters. The parameter count comes before the return type but does not
    // include it.
    bool SigMethod(Sig& sig, int depth) const
    {
        if (depth > 64)
            return false;
        uint8_t convention = 0;
        uint32_t generics = 0, count = 0;
        // The low four bits select the kind of call, and kinds above 5 are not method signatures.
        // This is what turns away a field (0x06) or locals (0x07) blob found in a method column.
        if (!SigByte(sig, convention) || (convention & 0x0F) > 0x05 || (convention & 0x80) != 0)
            return false;
        if ((convention & 0x10) != 0 && !SigNumber(sig, generics))
            return false;
        if (!SigNumber(sig, count) || count > sig.end - sig.at || !SigParam(sig, depth, true))
            return false;
        for (uint32_t i = 0; i < count; i++)
        {
            uint8_t next = 0;
            if (SigPeek(sig, next) && next == 0x41) // the sentinel before a call's extra arguments
                sig.at++;
            if (!SigParam(sig, depth, false))
                return false;
        }
        return true;
    }

    enum SigKind
    {
        kFieldSig,
        kMethodSig,
        kMemberSig, // field or method
        kPropertySig,
        kLocalsOrMethodSig,
        kTypeSpecSig,
        kMethodSpecSig,
    };

    // Expects an index that BlobInBounds has accepted. An empty blob fails at the first peek, so a
    // signature column cannot hold one.
    bool CheckSignature(uint32_t index, SigKind kind) const
    {
        Sig sig = BlobSig(index);
        uint8_t first = 0;
        if (!SigPeek(sig, first))
            return false;
        switch (kind)
        {
        case kMemberSig:
            // The lead byte is only peeked at, so the field branch can start again from the index
            // and the method branch still finds its convention byte.
            return first == 0x06 ? CheckSignature(index, kFieldSig) : SigMethod(sig, 0);
        case kFieldSig:
            sig.at++;
            return first == 0x06 && SigType(sig, 0);
        case kMethodSig:
            return SigMethod(sig, 0);
        case kPropertySig:
        {
            uint32_t count = 0;
            sig.at++;
            // The 0x20 bit, which marks an instance property, is masked out, so both 0x08 and 0x28
            // are accepted. The count precedes the property's own type and covers only the index
            // parameters.
            if ((first & ~0x20) != 0x08 || !SigNumber(sig, count) || count > sig.end - sig.at || !SigParam(sig, 0, false))
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigParam(sig, 0, false))
                    return false;
            return true;
        }
        case kLocalsOrMethodSig:
        {
            // A stand-alone signature holds either local variables, led by 0x07, or a method
            // signature for an indirect call.
            if (first != 0x07)
                return SigMethod(sig, 0);
            uint32_t count = 0;
            sig.at++;
            if (!SigNumber(sig, count) || count > sig.end - sig.at)
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigParam(sig, 0, false))
                    return false;
            return true;
        }
        case kTypeSpecSig:
            return SigType(sig, 0);
        case kMethodSpecSig:
        {
            uint32_t count = 0;
            sig.at++;
            if (first != 0x0A || !SigNumber(sig, count) || count == 0 || count > sig.end - sig.at)
                return false;
            for (uint32_t i = 0; i < count; i++)
                if (!SigType(sig, 0))
                    return false;
            return true;
        }
        }
        return false;
    }

    // Which blob columns hold signatures, and of what kind.
    bool CheckSignatureCell(int table, int column, uint32_t value) const
    {
        // The column numbers are positions within the kSchemas row of that table. Blob columns of
        // other tables, such as constants or custom attributes, hold no signature and pass.
        switch (table)
        {
        case 0x04: return column != 2 || CheckSignature(value, kFieldSig);
        case 0x06: return column != 4 || CheckSignature(value, kMethodSig);
        case 0x0A: return column != 2 || CheckSignature(value, kMemberSig);
        case 0x11: return CheckSignature(value, kLocalsOrMethodSig);
        case 0x17: return column != 2 || CheckSignature(value, kPropertySig);
        case 0x1B: return CheckSignature(value, kTypeSpecSig);
        case 0x2B: return column != 1 || CheckSignature(value, kMethodSpecSig);
        default: return true;
        }
    }

    // Visits every cell of every table, which is what makes each index in the metadata usable
    // without a further range test.
    bool CheckTableCells()
    {
        for (int t = 0; t < kTableCount; t++)
        {
            const TableSchema& schema = kSchemas[t];
            // One slot per column, because TypeDef has two list columns, fields and methods, that
            // advance independently.
            std::vector<uint32_t> previousList(schema.columnCount, 0);
            size_t row = m_TableOffset[t];
            for (uint32_t i = 0; i < m_Rows[t]; i++, row += m_RowSize[t])
            {
                size_t cell = row;
                for (int c = 0; c < schema.columnCount; c++)
                {
                    const Column& column = schema.columns[c];
                    const int size = ColumnSize(column);
                    const uint32_t value = ReadCell(cell, size);
                    cell += size;
                    // Has to run before the signature check, since BlobSig reads the blob's header
                    // without testing the index.
                    if (!CheckCell(column, value))
                        return false;
                    if (column.kind == kHeapIndex && column.target == kBlob && !CheckSignatureCell(t, c, value))
                        return Fail("bad signature");
                    // A run has no stored length: it ends where the next row's begins. Starts of
                    // 1, 1 and 4 give an empty first run and a second one of rows 1 to 3, while a
                    // falling start would give a negative length.
                    if (column.kind == kListIndex)
                    {
                        // Each row's run starts where the previous row's ended.
                        if (value == 0 || value < previousList[c])
                            return Fail("list column out of order");
                        previousList[c] = value;
                    }
                }
            }
        }
        // The module and, in an assembly, its single manifest row.
        if (m_Rows[0x00] != 1 || m_Rows[0x20] > 1)
            return Fail("bad module or assembly table");
        return true;
    }

    // Tests one value against the heap or table it points into. Row numbers start at 1, so a value
    // equal to the row count is still valid, and 0 passes here as a null reference.
    bool CheckCell(const Column& column, uint32_t value)
    {
        switch (column.kind)
        {
        case kU2:
        case kU4: return true;
        case kHeapIndex:
            if (column.target == kStrings && value >= m_Strings.size)
                return Fail("string index out of bounds");
            // GUID indices count 16-byte entries from 1, not bytes, and zero means no GUID.
            if (column.target == kGuid && value != 0 && (!m_Guid.present || value > m_Guid.size / 16))
                return Fail("guid index out of bounds");
            if (column.target == kBlob && !BlobInBounds(value))
                return Fail("blob index out of bounds");
            return true;
        case kTableIndex:
            if (value > m_Rows[column.target])
                return Fail("table index out of bounds");
            return true;
        case kListIndex:
            // One past the last row is allowed, as the start of an empty run at the end of the
            // target table.
            if (value > m_Rows[column.target] + 1)
                return Fail("list index out of bounds");
            return true;
        case kCoded:
        {
            const CodedIndex& coded = kCodedIndices[column.target];
            const uint32_t tag = value & ((1u << coded.tagBits) - 1);
            const uint32_t index = value >> coded.tagBits;
            // The tag is tested before it selects a table, and even a null index needs a valid
            // one. With 2 tag bits and three targets, tag 3 is refused.
            if (tag >= (uint32_t)coded.tableCount || coded.tables[tag] == kNoTable)
                return Fail("coded index tag out of range");
            if (index > m_Rows[coded.tables[tag]])
                return Fail("coded index out of bounds");
            return true;
        }
        }
        return true;
    }

    // Tests that the header, the code and any extra data sections of each method stay within the
    // section that holds the body. The instructions themselves are not decoded.
    bool CheckMethodBodies()
    {
        const Reader& r = m_Image;
        const int t = 0x06;
        size_t row = m_TableOffset[t];
        for (uint32_t i = 0; i < m_Rows[t]; i++, row += m_RowSize[t])
        {
            // The RVA is the first column of a MethodDef row and has a fixed width, so it can be
            // read without working out the other columns. Zero means the method has no body in the
            // image.
            const uint32_t rva = r.U32(row);
            if (rva == 0)
                continue;
            size_t at = 0, end = 0;
            // The length is unknown until the header is read, so only the first byte is mapped and
            // the section's end serves as the limit for everything that follows.
            if (!MapRva(rva, 1, at, &end))
                return Fail("method body out of bounds");
            const uint8_t first = r.U8(at);
            size_t codeEnd = 0;
            bool moreSections = false;
            // The low two bits select the header form. A tiny header is one byte with the code
            // size in its upper six bits: 0x2A means 10 bytes of code.
            if ((first & 3) == 2)
                codeEnd = at + 1 + (first >> 2);
            else if ((first & 3) == 3)
            {
                if (at + 12 > end)
                    return Fail("method header out of bounds");
                const uint16_t flags = r.U16(at);
                // The top four bits give the header size in 4-byte words, and 3 words are the 12
                // bytes skipped below.
                if ((flags >> 12) != 3)
                    return Fail("bad method header size");
                codeEnd = at + 12 + (size_t)r.U32(at + 4);
                moreSections = (flags & 0x08) != 0;
            }
            else
                return Fail("bad method header");
            if (codeEnd > end)
                return Fail("method code out of bounds");
            // Exception-handling sections after the code, 4-byte aligned.
            size_t section = codeEnd;
            for (int count = 0; moreSections; count++)
            {
                // The alignment is taken on the file offset.
                section = (section + 3) & ~(size_t)3;
                if (count > 64 || section + 4 > end)
                    return Fail("method data section out of bounds");
                const uint8_t kind = r.U8(section);
                // A flag in the kind byte chooses between a three-byte size and a one-byte size.
                // Either one includes the 4-byte section header.
                const size_t size = (kind & 0x40) ? ((size_t)r.U8(section + 1) | ((size_t)r.U8(section + 2) << 8) |
                                                     ((size_t)r.U8(section + 3) << 16))
                                                  : r.U8(section + 1);
                // The lower limit also ensures progress: a size of zero would leave the loop on
                // the same section.
                if (size < 4 || size > end - section)
                    return Fail("method data section out of bounds");
                section += size;
                moreSections = (kind & 0x80) != 0;
            }
        }
        return true;
    }

    Reader m_Image;
    std::vector<Section> m_Sections;
    // File offset of the metadata root, set by CheckHeaders and the base of every stream offset.
    size_t m_Metadata = 0;
    size_t m_MetadataSize = 0;
    StreamRange m_Tables, m_Strings, m_Blob, m_Guid, m_UserStrings;
    // Absent tables keep zero rows, so any non-null reference to one fails the range test in
    // CheckCell.
    uint32_t m_Rows[kTableCount] = {};
    int m_RowSize[kTableCount] = {};
    size_t m_TableOffset[kTableCount] = {};
    int m_HeapIndexSize[3] = {2, 2, 2};
};
} // namespace

// Returns true with an empty fault when all stages pass, otherwise false with the reason for the
// first failure. The bytes are only read and are not kept after the call. A size too small for a
// DOS header is an ordinary failure, while a null pointer has to be caught before the reader
// touches it.
bool CheckManagedImage(const void* bytes, size_t size, std::string& fault)
{
    fault.clear();
    if (bytes == nullptr)
    {
        fault = "no image";
        return false;
    }
    ImageCheck check(static_cast<const uint8_t*>(bytes), size);
    if (check.Run())
        return true;
    fault = check.m_Fault;
    return false;
}
