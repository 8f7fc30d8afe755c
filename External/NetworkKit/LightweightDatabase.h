#pragma once
// The lightweight database requests and replies: tables of rows of cells kept by a database
// server, which clients query, fill and empty by row. The client side is a peer plug-in that
// builds the requests; the readers of this file serve both the client (query replies) and a
// server (requests).
//
// Requests (every integer in the bit stream's integer order, texts through StringCompressor):
//   ID_DATABASE_QUERY_REQUEST   id; 3 tag bytes; table (32); password bit [password (32)];
//                               column count (8) and names (256 each); filter count (8);
//                               row-identifier count (8) and 32-bit identifiers
//   ID_DATABASE_UPDATE_ROW      id; 3 tag bytes; table (32); password bit [password (32)];
//                               update mode (8); row-identifier bit [32-bit identifier];
//                               cell count (8); per cell: column name (32), column type (8),
//                               the cell
//   ID_DATABASE_REMOVE_ROW      id; table (32); password bit [password (32)]; 32-bit identifier
// Query reply (ID_DATABASE_QUERY_REPLY, the table after the id byte): column count (8), per
// column its name (32) and type (8); row count (32); per row its 32-bit identifier and one
// cell per column.
// A cell: 1 bit "has a value"; with a value, its type's form: a number as the 64-bit pattern
// of a double (high word first), a text or bytes as a 32-bit byte count and the bytes.
#include <string>
#include <vector>

#include "External/NetworkKit/NetworkPeer.h"

class BitStream;

enum DatabaseCellType
{
    kDatabaseNumber = 0,
    kDatabaseText = 1,
    kDatabaseBinary = 2,
};

struct DatabaseCell
{
    bool isEmpty = true;
    int type = kDatabaseNumber;
    double number = 0.0;
    // Text cells hold their text here; binary cells their bytes.
    std::string bytes;

    static DatabaseCell Number(double value);
    static DatabaseCell Text(const std::string& text);
    static DatabaseCell Binary(const void* data, size_t count);
    bool operator==(const DatabaseCell& other) const;
    bool operator!=(const DatabaseCell& other) const { return !(*this == other); }
};

struct DatabaseCellUpdate
{
    std::string columnName;
    int columnType = kDatabaseNumber;
    DatabaseCell cell;
};

struct DatabaseRow
{
    UInt32 rowId = 0;
    std::vector<DatabaseCell> cells;
};

struct DatabaseTable
{
    struct Column
    {
        std::string name;
        int type = kDatabaseNumber;
    };
    std::vector<Column> columns;
    std::vector<DatabaseRow> rows;
};

struct DatabaseQuery
{
    UInt8 tag[3] = {0, 0, 0};
    std::string table;
    bool hasPassword = false;
    std::string password;
    std::vector<std::string> columns;
    std::vector<UInt32> rowIds;
};

struct DatabaseRowUpdate
{
    UInt8 tag[3] = {0, 0, 0};
    std::string table;
    bool hasPassword = false;
    std::string password;
    UInt8 updateMode = 1;
    bool hasRowId = false;
    UInt32 rowId = 0;
    std::vector<DatabaseCellUpdate> cells;
};

struct DatabaseRowRemoval
{
    std::string table;
    bool hasPassword = false;
    std::string password;
    UInt32 rowId = 0;
};

enum
{
    kDatabaseTableNameLimit = 32,
    kDatabaseColumnNameLimit = 32,
    kDatabaseColumnSubsetNameLimit = 256,
    kDatabasePasswordLimit = 32,
    // A cell's bytes; a longer count in a message makes the message malformed.
    kDatabaseMaximumCellBytes = 4096,
};

void WriteDatabaseCell(BitStream& stream, const DatabaseCell& cell);
bool ReadDatabaseCell(BitStream& stream, int type, DatabaseCell& cell);
void WriteDatabaseTable(BitStream& stream, const DatabaseTable& table);
// False (the table then undefined) when the stream ends early or a count or size is out of
// bounds: the sizes in a message are never trusted beyond what the message holds.
bool ReadDatabaseTable(BitStream& stream, DatabaseTable& table);

// The writers begin with the message id; the readers expect the read position after it.
void WriteDatabaseQuery(BitStream& stream, const DatabaseQuery& query);
bool ReadDatabaseQuery(BitStream& stream, DatabaseQuery& query);
void WriteDatabaseRowUpdate(BitStream& stream, const DatabaseRowUpdate& update);
bool ReadDatabaseRowUpdate(BitStream& stream, DatabaseRowUpdate& update);
void WriteDatabaseRowRemoval(BitStream& stream, const DatabaseRowRemoval& removal);
bool ReadDatabaseRowRemoval(BitStream& stream, DatabaseRowRemoval& removal);

// The client plug-in: sends the three requests from the peer it is attached to, at high
// priority, reliable ordered, on channel 0. Replies arrive as ordinary packets.
class LightweightDatabaseClient : public PeerPlugin
{
public:
    void OnAttach(NetworkPeer* peer) override { m_Peer = peer; }
    void OnDetach(NetworkPeer* peer) override
    {
        if (m_Peer == peer)
            m_Peer = nullptr;
    }
    NetworkPeer* GetPeer() const { return m_Peer; }

    bool QueryTable(const DatabaseQuery& query, SystemAddress target);
    // Not sent (false) with an empty table name or no cells.
    bool UpdateRow(const DatabaseRowUpdate& update, SystemAddress target);
    bool RemoveRow(const DatabaseRowRemoval& removal, SystemAddress target);

private:
    bool SendStream(const BitStream& stream, SystemAddress target);
    NetworkPeer* m_Peer = nullptr;
};
