/*
 * Checks the database messages by encoding them into a bit stream and decoding them again, then by
 * feeding the table reader damaged input, and last through two connected peers. The sample table
 * supplies both the round trip and the message that gets cut short. Table streams are read from
 * their first bit, while row updates and queries start with eight bits that the test skips before
 * reading. The peer test attaches one plugin at a time to the client and detaches it before going
 * on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "Tests/External/NetworkKit/PeerTestHelpers.h"

namespace
{
// The cells of a row stand in column order. Row 7 has a value in each column; row 9 covers three
// ways to have none: empty text, a default cell and a binary cell of zero length.
DatabaseTable SampleTable()
{
    DatabaseTable table;
    table.columns = {{"Name", kDatabaseText}, {"Count", kDatabaseNumber}, {"Blob", kDatabaseBinary}};
    // The zeros inside the blob would cut it to one byte if any step treated it as a C string, so
    // its length of 5 is passed along with it.
    const char blob[5] = {'a', 0, 'b', 0, 'c'};
    table.rows.push_back({7, {DatabaseCell::Text("first"), DatabaseCell::Number(-3.5), DatabaseCell::Binary(blob, 5)}});
    table.rows.push_back({9, {DatabaseCell::Text(""), DatabaseCell(), DatabaseCell::Binary(nullptr, 0)}});
    return table;
}

BitStream Encoded(const DatabaseTable& table)
{
    BitStream stream;
    WriteDatabaseTable(stream, table);
    return stream;
}
} // namespace

// Compares decoded cells with the source table, not with literals, so a change to the sample is
// followed here except in the few values spelled out.
TEST(LightweightDatabase, TablesAndRequestsRoundTripCellByCell)
{
    const DatabaseTable table = SampleTable();
    BitStream stream = Encoded(table);
    DatabaseTable read;
    ASSERT_TRUE(ReadDatabaseTable(stream, read));
    ASSERT_EQ(read.columns.size(), 3u);
    EXPECT_EQ(read.columns[2].name, "Blob");
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].rowId, 7u);
    for (size_t r = 0; r < 2; r++)
        for (size_t c = 0; c < 3; c++)
            EXPECT_EQ(read.rows[r].cells[c], table.rows[r].cells[c]) << r << "," << c;
    // Zero bytes inside a binary cell survive; the empty text is no text.
    EXPECT_EQ(read.rows[0].cells[2].bytes.size(), 5u);
    EXPECT_TRUE(read.rows[1].cells[0].isEmpty);

    DatabaseRowUpdate update;
    update.tag[1] = 1;
    update.table = "game";
    update.hasRowId = true;
    // Above the signed 32-bit range, so a row id passed through a signed or narrower type would be
    // caught more easily.
    update.rowId = 0xDEADBEEF;
    update.cells = {{"Comment", kDatabaseText, DatabaseCell::Text("hi")}, {"Port", kDatabaseNumber, DatabaseCell::Number(7)}};
    BitStream u;
    WriteDatabaseRowUpdate(u, update);
    // The writer puts a message identifier in the first byte and the reader expects to start
    // behind it.
    u.IgnoreBits(8);
    DatabaseRowUpdate readUpdate;
    ASSERT_TRUE(ReadDatabaseRowUpdate(u, readUpdate));
    EXPECT_EQ(readUpdate.tag[1], 1);
    EXPECT_EQ(readUpdate.table, "game");
    EXPECT_TRUE(readUpdate.hasRowId);
    EXPECT_EQ(readUpdate.rowId, 0xDEADBEEFu);
    ASSERT_EQ(readUpdate.cells.size(), 2u);
    EXPECT_EQ(readUpdate.cells[0].columnName, "Comment");
    EXPECT_EQ(readUpdate.cells[1].cell, DatabaseCell::Number(7));

    DatabaseQuery query;
    query.table = "game";
    query.rowIds = {1, 2};
    BitStream q;
    WriteDatabaseQuery(q, query);
    EXPECT_EQ(q.GetData()[0], ID_DATABASE_QUERY_REQUEST);
    q.IgnoreBits(8);
    DatabaseQuery readQuery;
    ASSERT_TRUE(ReadDatabaseQuery(q, readQuery));
    EXPECT_EQ(readQuery.table, "game");
    EXPECT_EQ(readQuery.rowIds, (std::vector<UInt32>{1, 2}));
    // No password was set on the query, and the reader has to report its absence.
    EXPECT_FALSE(readQuery.hasPassword);
}

// Sizes in a message are never trusted beyond what the message holds: every cut of a valid
// table is refused, and so are counts that promise more than the bytes that follow.
TEST(LightweightDatabase, ReadersRefuseCutAndOversizedMessages)
{
    BitStream whole = Encoded(SampleTable());
    for (UInt32 bytes = 0; bytes + 1 < whole.GetNumberOfBytesUsed(); bytes++)
    {
        // Each cut is a copy holding only the first bytes, so the end can fall inside a column
        // name, a count or a cell, and the reader has to notice it at whichever field it reaches.
        BitStream cut(whole.GetData(), bytes, true);
        DatabaseTable table;
        EXPECT_FALSE(ReadDatabaseTable(cut, table)) << bytes;
    }

    // Only the two counts differ between the cases; the rest of the message is the same and well
    // formed.
    struct Case
    {
        const char* what;
        UInt32 rows;
        UInt32 cellBytes;
    } cases[] = {
        {"a row count beyond the message", 0x7FFFFFFF, 1},
        {"a cell byte count beyond the message", 1, 1000},
        {"a cell byte count beyond the cell limit", 1, kDatabaseMaximumCellBytes + 1},
    };
    for (const Case& c : cases)
    {
        // Built by hand because the table writer derives its counts from real rows and cells. Four
        // bytes of cell data follow whatever cellBytes says, so 1000 promises 996 too many, and
        // 0x7FFFFFFF rows are claimed where one begins.
        BitStream s;
        s.WriteUInt8(1); // one column
        s.WriteUInt16(1);
        s.WriteUInt8('B');
        s.WriteUInt8(kDatabaseBinary);
        s.WriteUInt32(c.rows);
        s.WriteUInt32(5); // row id
        s.WriteBit(true);
        s.WriteUInt32(c.cellBytes);
        s.WriteBytes("abcd", 4);
        DatabaseTable table;
        EXPECT_FALSE(ReadDatabaseTable(s, table)) << c.what;
    }
}

// The client sends nothing it should not: no row update without a table or cells, and a
// punch-through request carries the target, never the password.
TEST(LightweightDatabase, ClientRefusesEmptyUpdatesAndPunchThroughKeepsThePassword)
{
    LoopbackPeer facilitator, client;
    ASSERT_TRUE(facilitator.Start());
    ASSERT_TRUE(client.Start());
    // Both peers must have started before they can be connected, and the calls below need the
    // facilitator's address.
    ASSERT_TRUE(ConnectPair(facilitator, client));

    LightweightDatabaseClient database;
    client.peer.AttachPlugin(&database);
    DatabaseRowUpdate update;
    update.table = "game";
    EXPECT_FALSE(database.UpdateRow(update, facilitator.address));
    // The reverse of the refusal above: now there is a cell but no table name.
    update.table.clear();
    update.cells = {{"NAT", kDatabaseNumber, DatabaseCell::Number(0)}};
    EXPECT_FALSE(database.UpdateRow(update, facilitator.address));
    // The plugin is declared after the peers and so is destroyed before them; detaching it first
    // keeps the client from holding a pointer to a dead object.
    client.peer.DetachPlugin(&database);

    NatPunchthrough nat;
    client.peer.AttachPlugin(&nat);
    const char password[] = "sesame-secret";
    ASSERT_TRUE(nat.Connect("127.0.0.1", 4321, password, (int)strlen(password), facilitator.address));
    // Both peers are pumped, as the client has to send the request and the facilitator has to
    // receive it.
    ASSERT_TRUE(PumpUntil({&facilitator, &client},
                          [&] { return facilitator.Find(ID_NAT_PUNCHTHROUGH_REQUEST) != nullptr; }));
    const Received* request = facilitator.Find(ID_NAT_PUNCHTHROUGH_REQUEST);
    // Seven bytes in total cannot hold the 13-character password. The search below looks for its
    // first six letters, so that a shortened copy would be found as well.
    EXPECT_EQ(request->data.size(), 7u);
    const std::string bytes(request->data.begin(), request->data.end());
    EXPECT_EQ(bytes.find("sesame"), std::string::npos);
    client.peer.DetachPlugin(&nat);
}
