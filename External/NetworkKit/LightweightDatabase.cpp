/*
 * Turns database queries, row updates, row removals and whole tables into bit stream messages and
 * back, and sends the three requests through a peer. Each writer has a reader that takes the
 * fields in the same order, so a change to one needs the same change in the other. The request
 * writers put a message identifier first, which the readers do not consume: the caller has to step
 * over it. A reader that returns false may leave its output half filled, so the result is to be
 * used only on true.
 */
#include "External/NetworkKit/LightweightDatabase.h"

#include <algorithm>
#include <cstring>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/StringCompressor.h"

namespace
{
// Bounds of what a message may announce; a reader refuses more before it allocates.
const UInt32 kMaximumRows = 65536;

void WritePassword(BitStream& stream, bool hasPassword, const std::string& password)
{
    stream.WriteBit(hasPassword);
    if (hasPassword)
        StringCompressor::EncodeString(password, kDatabasePasswordLimit, stream);
}

bool ReadPassword(BitStream& stream, bool& hasPassword, std::string& password)
{
    // Cleared first, so a message without a password leaves none from an earlier use.
    password.clear();
    if (!stream.ReadBit(hasPassword))
        return false;
    return !hasPassword || StringCompressor::DecodeString(password, kDatabasePasswordLimit, stream);
}

void WriteDouble(BitStream& stream, double value)
{
    // The high half goes first, each half in the stream's own integer order: 1.0 is written as
    // 0x3FF00000, then 0.
    UInt64 bits;
    memcpy(&bits, &value, 8);
    stream.WriteUInt32((UInt32)(bits >> 32));
    stream.WriteUInt32((UInt32)bits);
}

bool ReadDouble(BitStream& stream, double& value)
{
    UInt32 high, low;
    if (!stream.ReadUInt32(high) || !stream.ReadUInt32(low))
        return false;
    const UInt64 bits = ((UInt64)high << 32) | low;
    memcpy(&value, &bits, 8);
    return true;
}

// Types arrive as a raw byte, so a value outside the known kinds has to be refused before it picks
// a decoding.
bool ValidType(int type)
{
    return type == kDatabaseNumber || type == kDatabaseText || type == kDatabaseBinary;
}
} // namespace

DatabaseCell DatabaseCell::Number(double value)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = kDatabaseNumber;
    cell.number = value;
    return cell;
}

DatabaseCell DatabaseCell::Text(const std::string& text)
{
    DatabaseCell cell;
    cell.type = kDatabaseText;
    // The empty text is no text.
    cell.isEmpty = text.empty();
    cell.bytes = text;
    return cell;
}

DatabaseCell DatabaseCell::Binary(const void* data, size_t count)
{
    DatabaseCell cell;
    cell.type = kDatabaseBinary;
    cell.isEmpty = count == 0;
    cell.bytes.assign(static_cast<const char*>(data), count);
    return cell;
}

bool DatabaseCell::operator==(const DatabaseCell& other) const
{
    if (isEmpty != other.isEmpty || type != other.type)
        return false;
    // Two empty cells of one type are equal whatever their number or bytes hold.
    if (isEmpty)
        return true;
    return type == kDatabaseNumber ? number == other.number : bytes == other.bytes;
}

// The cell's type is not written; the reader must learn it from the column or from the field sent
// before the cell. The layout is a presence bit, then 64 bits for a number, or a 32-bit byte count
// and the bytes.
void WriteDatabaseCell(BitStream& stream, const DatabaseCell& cell)
{
    stream.WriteBit(!cell.isEmpty);
    if (cell.isEmpty)
        return;
    if (cell.type == kDatabaseNumber)
    {
        WriteDouble(stream, cell.number);
        return;
    }
    // Longer contents are cut here, since the reader refuses a count above the same limit.
    const UInt32 count = (UInt32)std::min<size_t>(cell.bytes.size(), kDatabaseMaximumCellBytes);
    stream.WriteUInt32(count);
    stream.WriteBytes(cell.bytes.data(), count);
}

bool ReadDatabaseCell(BitStream& stream, int type, DatabaseCell& cell)
{
    // Starts from a fresh cell so that none of the caller's old contents survive a failure or an
    // empty value.
    cell = DatabaseCell();
    cell.type = type;
    bool hasValue;
    if (!ValidType(type) || !stream.ReadBit(hasValue))
        return false;
    cell.isEmpty = !hasValue;
    if (!hasValue)
        return true;
    if (type == kDatabaseNumber)
        return ReadDouble(stream, cell.number);
    UInt32 count;
    // The count is tested before the resize, so that memory is not set aside for bytes the message
    // lacks.
    if (!stream.ReadUInt32(count) || count > kDatabaseMaximumCellBytes || count * 8 > stream.GetNumberOfUnreadBits())
        return false;
    cell.bytes.resize(count);
    return stream.ReadBytes(cell.bytes.data(), count);
}

void WriteDatabaseTable(BitStream& stream, const DatabaseTable& table)
{
    // The count travels in one byte, so a table can have at most 255 columns.
    stream.WriteUInt8((UInt8)table.columns.size());
    for (const DatabaseTable::Column& column : table.columns)
    {
        StringCompressor::EncodeString(column.name, kDatabaseColumnNameLimit, stream);
        stream.WriteUInt8((UInt8)column.type);
    }
    stream.WriteUInt32((UInt32)table.rows.size());
    for (const DatabaseRow& row : table.rows)
    {
        stream.WriteUInt32(row.rowId);
        // Exactly one cell per column is written: a short row is filled up with default cells and
        // surplus cells are left out, because the reader applies the column count to every row.
        for (size_t c = 0; c < table.columns.size(); c++)
            WriteDatabaseCell(stream, c < row.cells.size() ? row.cells[c] : DatabaseCell());
    }
}

bool ReadDatabaseTable(BitStream& stream, DatabaseTable& table)
{
    table = DatabaseTable();
    UInt8 columns;
    if (!stream.ReadUInt8(columns))
        return false;
    table.columns.resize(columns);
    for (DatabaseTable::Column& column : table.columns)
    {
        UInt8 type;
        if (!StringCompressor::DecodeString(column.name, kDatabaseColumnNameLimit, stream) || !stream.ReadUInt8(type) ||
            !ValidType(type))
            return false;
        column.type = type;
    }
    // With 3 columns a row takes at least 35 bits, so 10 rows need 350 unread bits or the table is
    // refused before the rows are allocated. The product is 64-bit and cannot wrap.
    UInt32 rows;
    // Every row takes at least its identifier and a bit per cell.
    if (!stream.ReadUInt32(rows) || rows > kMaximumRows ||
        (UInt64)rows * (32 + columns) > stream.GetNumberOfUnreadBits())
        return false;
    table.rows.resize(rows);
    for (DatabaseRow& row : table.rows)
    {
        if (!stream.ReadUInt32(row.rowId))
            return false;
        row.cells.resize(columns);
        for (UInt8 c = 0; c < columns; c++)
            if (!ReadDatabaseCell(stream, table.columns[c].type, row.cells[c]))
                return false;
    }
    return true;
}

void WriteDatabaseQuery(BitStream& stream, const DatabaseQuery& query)
{
    stream.WriteUInt8(ID_DATABASE_QUERY_REQUEST);
    stream.WriteBytes(query.tag, 3);
    StringCompressor::EncodeString(query.table, kDatabaseTableNameLimit, stream);
    WritePassword(stream, query.hasPassword, query.password);
    stream.WriteUInt8((UInt8)query.columns.size());
    for (const std::string& column : query.columns)
        StringCompressor::EncodeString(column, kDatabaseColumnSubsetNameLimit, stream);
    // Filters are never sent.
    stream.WriteUInt8(0);
    stream.WriteUInt8((UInt8)query.rowIds.size());
    for (UInt32 id : query.rowIds)
        stream.WriteUInt32(id);
}

bool ReadDatabaseQuery(BitStream& stream, DatabaseQuery& query)
{
    query = DatabaseQuery();
    UInt8 columns, filters, ids;
    if (!stream.ReadBytes(query.tag, 3) || !StringCompressor::DecodeString(query.table, kDatabaseTableNameLimit, stream) ||
        !ReadPassword(stream, query.hasPassword, query.password) || !stream.ReadUInt8(columns))
        return false;
    // A one-byte count caps this at 255 strings, so it is not checked against the remaining bits.
    query.columns.resize(columns);
    for (std::string& column : query.columns)
        if (!StringCompressor::DecodeString(column, kDatabaseColumnSubsetNameLimit, stream))
            return false;
    // Filters are not decoded here, so with a nonzero count the row identifiers behind them could
    // not be found and the query is refused.
    if (!stream.ReadUInt8(filters) || filters != 0 || !stream.ReadUInt8(ids))
        return false;
    query.rowIds.resize(ids);
    for (UInt32& id : query.rowIds)
        if (!stream.ReadUInt32(id))
            return false;
    return true;
}

void WriteDatabaseRowUpdate(BitStream& stream, const DatabaseRowUpdate& update)
{
    stream.WriteUInt8(ID_DATABASE_UPDATE_ROW);
    stream.WriteBytes(update.tag, 3);
    StringCompressor::EncodeString(update.table, kDatabaseTableNameLimit, stream);
    WritePassword(stream, update.hasPassword, update.password);
    stream.WriteUInt8(update.updateMode);
    // The identifier follows only when this bit is set, so the reader must test the bit to know
    // where the cell count starts.
    stream.WriteBit(update.hasRowId);
    if (update.hasRowId)
        stream.WriteUInt32(update.rowId);
    stream.WriteUInt8((UInt8)update.cells.size());
    for (const DatabaseCellUpdate& cell : update.cells)
    {
        StringCompressor::EncodeString(cell.columnName, kDatabaseColumnNameLimit, stream);
        // Sent with each cell because an update carries no column list to take the type from.
        stream.WriteUInt8((UInt8)cell.columnType);
        WriteDatabaseCell(stream, cell.cell);
    }
}

bool ReadDatabaseRowUpdate(BitStream& stream, DatabaseRowUpdate& update)
{
    update = DatabaseRowUpdate();
    UInt8 cells;
    // The chain stops at the first failed read and fixes the order: the row identifier is read
    // only after its presence bit came out set.
    if (!stream.ReadBytes(update.tag, 3) ||
        !StringCompressor::DecodeString(update.table, kDatabaseTableNameLimit, stream) ||
        !ReadPassword(stream, update.hasPassword, update.password) || !stream.ReadUInt8(update.updateMode) ||
        !stream.ReadBit(update.hasRowId) || (update.hasRowId && !stream.ReadUInt32(update.rowId)) ||
        !stream.ReadUInt8(cells))
        return false;
    update.cells.resize(cells);
    for (DatabaseCellUpdate& cell : update.cells)
    {
        UInt8 type;
        // ReadDatabaseCell also refuses an unknown type, so columnType below gets only valid
        // values.
        if (!StringCompressor::DecodeString(cell.columnName, kDatabaseColumnNameLimit, stream) ||
            !stream.ReadUInt8(type) || !ReadDatabaseCell(stream, type, cell.cell))
            return false;
        cell.columnType = type;
    }
    return true;
}

// Unlike the query and the update, a removal carries no tag, and its row identifier is sent
// without a presence bit.
void WriteDatabaseRowRemoval(BitStream& stream, const DatabaseRowRemoval& removal)
{
    stream.WriteUInt8(ID_DATABASE_REMOVE_ROW);
    StringCompressor::EncodeString(removal.table, kDatabaseTableNameLimit, stream);
    WritePassword(stream, removal.hasPassword, removal.password);
    stream.WriteUInt32(removal.rowId);
}

bool ReadDatabaseRowRemoval(BitStream& stream, DatabaseRowRemoval& removal)
{
    removal = DatabaseRowRemoval();
    return StringCompressor::DecodeString(removal.table, kDatabaseTableNameLimit, stream) &&
           ReadPassword(stream, removal.hasPassword, removal.password) && stream.ReadUInt32(removal.rowId);
}

bool LightweightDatabaseClient::SendStream(const BitStream& stream, SystemAddress target)
{
    // The null test comes first, so without a peer every request returns false.
    return m_Peer != nullptr && m_Peer->Send(stream, kPriorityHigh, kReliableOrdered, 0, target, false);
}

bool LightweightDatabaseClient::QueryTable(const DatabaseQuery& query, SystemAddress target)
{
    BitStream stream;
    WriteDatabaseQuery(stream, query);
    return SendStream(stream, target);
}

bool LightweightDatabaseClient::UpdateRow(const DatabaseRowUpdate& update, SystemAddress target)
{
    // Refused before a message is built, as an update needs a table and at least one cell.
    if (update.table.empty() || update.cells.empty())
        return false;
    BitStream stream;
    WriteDatabaseRowUpdate(stream, update);
    return SendStream(stream, target);
}

bool LightweightDatabaseClient::RemoveRow(const DatabaseRowRemoval& removal, SystemAddress target)
{
    BitStream stream;
    WriteDatabaseRowRemoval(stream, removal);
    return SendStream(stream, target);
}
