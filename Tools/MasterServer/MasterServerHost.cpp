/*
 * Runs a game lobby as three network peers in one process: one keeps tables of hosted games, one
 * introduces peers to each other for NAT punch-through, and one tests whether a game's port can be
 * reached. Start binds the peers and joins the tester to the facilitator; after that nothing
 * happens until Poll runs, which empties each peer's queue and then ages the rows. The tables are
 * keyed by game type, and a row is tied to the address that sent it, which decides who may change
 * it and when it is dropped. The tester remembers each connection it opens towards a game, so that
 * a later result can be passed to whoever asked.
 */
#include "Tools/MasterServer/MasterServerHost.h"

#include <chrono>
#include <cstring>

#include "External/NetworkKit/BitStream.h"

namespace
{
const char* kAddressColumn = "IP address";
// Dotted IPv4 text has at most 15 characters, so a slot of this width still ends in a zero byte.
const size_t kSlot = 16;

// A steady clock does not jump when the system time is set, so such a change cannot make rows
// expire early or linger.
double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives a stream placed on the message body. The callers choose their handler by the first byte,
// so the packet is known to hold at least the 8 bits skipped here.
BitStream AfterId(Packet* packet)
{
    BitStream stream(packet->data, packet->length, true);
    stream.IgnoreBits(8);
    return stream;
}
} // namespace

MasterServerHost::MasterServerHost(const Options& options) : m_Options(options)
{
    // Row times are reported relative to this moment, so they count from construction and not from
    // Start.
    m_StartTime = Now();
    m_Tester.AttachPlugin(&m_TesterNat);
}

MasterServerHost::~MasterServerHost()
{
    Stop();
    // The plugin is declared after the tester and is therefore destroyed first; it must be
    // detached before that happens.
    m_Tester.DetachPlugin(&m_TesterNat);
}

double MasterServerHost::Now() const
{
    return m_Options.clock != nullptr ? m_Options.clock() : MonotonicSeconds();
}

// Binding stops at the first peer that fails, and Stop then releases the ports already taken, so a
// false result leaves no service half running.
bool MasterServerHost::Start()
{
    const char* bind = m_Options.bindAddress.c_str();
    const UInt16 most = m_Options.maximumConnections;
    if (!m_Master.Startup(most, 1, SocketDescriptor(m_Options.masterPort, bind)) ||
        !m_Facilitator.Startup(most, 1, SocketDescriptor(m_Options.facilitatorPort, bind)) ||
        !m_Tester.Startup(most, 1, SocketDescriptor(m_Options.testerPort, bind)))
    {
        Stop();
        return false;
    }
    m_Master.SetMaximumIncomingConnections(most);
    m_Facilitator.SetMaximumIncomingConnections(most);
    m_Tester.SetMaximumIncomingConnections(most);
    // A NAT test punches through to the tester, which therefore stays with the facilitator.
    const SystemAddress facilitator = GetFacilitatorAddress();
    // This has to follow the facilitator's Startup, because with port 0 the real port is known
    // only once it is bound. Start does not wait for the connection; TesterReady tells when it
    // stands.
    m_Tester.Connect(facilitator.ToString(false).c_str(), facilitator.port, nullptr, 0);
    return true;
}

void MasterServerHost::Stop()
{
    m_Master.Shutdown(0, 0);
    m_Facilitator.Shutdown(0, 0);
    m_Tester.Shutdown(0, 0);
}

SystemAddress MasterServerHost::Reachable(const NetworkPeer& peer) const
{
    // Bound to every address: other processes of this machine reach the services through
    // loopback.
    SystemAddress address = peer.GetInternalID();
    // Only the address part is replaced and the port stays as bound.
    if (m_Options.bindAddress.empty() || address == UNASSIGNED_SYSTEM_ADDRESS)
        address.SetBinaryAddress("127.0.0.1");
    return address;
}

SystemAddress MasterServerHost::GetMasterAddress() const
{
    return Reachable(m_Master);
}

SystemAddress MasterServerHost::GetFacilitatorAddress() const
{
    return Reachable(m_Facilitator);
}

SystemAddress MasterServerHost::GetTesterAddress() const
{
    return Reachable(m_Tester);
}

// Messages are handled before rows are aged, so an update still waiting in the queue renews its
// row before ExpireRows looks at it.
void MasterServerHost::Poll()
{
    PollMaster();
    PollFacilitator();
    PollTester();
    ExpireRows();
}

void MasterServerHost::SendId(NetworkPeer& peer, UInt8 id, const SystemAddress& to)
{
    peer.Send(&id, 1, kPriorityHigh, kReliableOrdered, 0, to, false);
}

// ---- master server ----

void MasterServerHost::PollMaster()
{
    while (Packet* packet = m_Master.Receive())
    {
        // An empty packet gives -1, which matches no message id, so it falls to the default and is
        // still deallocated below.
        switch (packet->length > 0 ? packet->data[0] : -1)
        {
        case ID_NEW_INCOMING_CONNECTION:
            if (!m_Options.greeting.empty())
            {
                BitStream message;
                message.WriteUInt8(kServerMessage);
                message.WriteUInt32((UInt32)m_Options.greeting.size());
                message.WriteBytes(m_Options.greeting.data(), (UInt32)m_Options.greeting.size());
                m_Master.Send(message, kPriorityHigh, kReliableOrdered, 0, packet->systemAddress, false);
            }
            break;
        case ID_DISCONNECTION_NOTIFICATION:
        case ID_CONNECTION_LOST:
            DropRowsOf(packet->systemAddress);
            break;
        case ID_DATABASE_UPDATE_ROW:
            UpdateRow(packet);
            break;
        case ID_DATABASE_REMOVE_ROW:
            RemoveRow(packet);
            break;
        case ID_DATABASE_QUERY_REQUEST:
            Query(packet);
            break;
        default:
            break;
        }
        m_Master.DeallocatePacket(packet);
    }
}

// Takes the update in stages: parse, check ownership, extend the table's columns, then replace the
// row and reply with its identifier. The early returns all come before the row is changed.
void MasterServerHost::UpdateRow(Packet* packet)
{
    m_UpdatesReceived++;
    BitStream stream = AfterId(packet);
    DatabaseRowUpdate update;
    if (!ReadDatabaseRowUpdate(stream, update) || update.table.empty() || update.cells.empty())
        return;
    if (update.hasPassword)
    {
        SendId(m_Master, ID_DATABASE_INCORRECT_PASSWORD, packet->systemAddress);
        return;
    }
    const SystemAddress sender = packet->systemAddress;
    Table& table = m_Tables[update.table];
    Row* row = nullptr;
    // The row to replace is found by its sender, not by the identifier given. If a sender owning
    // row 12 names row 9, which is gone, row 12 is updated.
    for (Row& r : table.rows)
    {
        // A row of another sender is never touched.
        if (update.hasRowId && r.id == update.rowId && r.owner != sender)
            return;
        if (r.owner == sender)
            row = &r;
    }
    // A named row that is gone (its owner's connection dropped) is made again under a new
    // identifier, which the reply tells.
    for (const DatabaseCellUpdate& cell : update.cells)
    {
        bool known = false;
        for (const DatabaseTable::Column& column : table.columns)
            known = known || column.name == cell.columnName;
        if (known)
            continue;
        // The server's 3 columns count towards the limit of 32, so a table takes 29 host columns;
        // an update that needs a thirtieth ends here without a reply.
        if (table.columns.size() >= (size_t)kMaximumColumns - kServerColumns)
            return;
        table.columns.push_back({cell.columnName, cell.columnType});
    }
    if (row == nullptr)
    {
        // Adding a row can move the others in memory, so the pointer is taken only afterwards. The
        // identifier counter is shared by all tables.
        table.rows.push_back(Row());
        row = &table.rows.back();
        row->id = m_NextRowID++;
        row->owner = sender;
    }
    row->updated = Now();
    // An update replaces the whole row: a cell left out this time does not keep its earlier value.
    row->cells.clear();
    for (const DatabaseCellUpdate& cell : update.cells)
    {
        if (cell.columnName != kAddressColumn)
        {
            row->cells[cell.columnName] = cell.cell;
            continue;
        }
        // The first address is the one the row came from; the host's own list follows.
        std::string bytes(kSlot, '\0');
        const std::string own = sender.ToString(false);
        memcpy(&bytes[0], own.data(), std::min(own.size(), kSlot));
        // Counts whole slots only, and leaves room for the sender's own. A list of 40 bytes gives
        // 2 slots and its last 8 bytes are dropped; one of 200 bytes holds 12 but is cut to 9,
        // making 160 bytes in all.
        const size_t listed = std::min(cell.cell.bytes.size() / kSlot, (size_t)kMaximumAddresses - 1);
        bytes.append(cell.cell.bytes, 0, listed * kSlot);
        row->cells[cell.columnName] = DatabaseCell::Binary(bytes.data(), bytes.size());
    }
    BitStream reply;
    reply.WriteUInt8(kRowIDMessage);
    reply.WriteUInt32(row->id);
    m_Master.Send(reply, kPriorityHigh, kReliableOrdered, 0, sender, false);
}

void MasterServerHost::RemoveRow(Packet* packet)
{
    BitStream stream = AfterId(packet);
    DatabaseRowRemoval removal;
    if (!ReadDatabaseRowRemoval(stream, removal))
        return;
    // Looks the table up without creating it, unlike the indexing in UpdateRow.
    auto table = m_Tables.find(removal.table);
    if (table == m_Tables.end())
        return;
    std::vector<Row>& rows = table->second.rows;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it->id == removal.rowId && it->owner == packet->systemAddress)
        {
            // Erasing invalidates the iterator, so the loop must end here; identifiers are unique,
            // so no second match is missed.
            rows.erase(it);
            return;
        }
}

// Cells are pushed in the same order as the columns, server's first, since a cell is matched to
// its column by position. An unknown game type yields the three server columns and no rows.
DatabaseTable MasterServerHost::GetTable(const std::string& gameType) const
{
    DatabaseTable out;
    out.columns = {{"Owner", kDatabaseBinary}, {"Row", kDatabaseNumber}, {"Updated", kDatabaseNumber}};
    auto table = m_Tables.find(gameType);
    if (table == m_Tables.end())
        return out;
    out.columns.insert(out.columns.end(), table->second.columns.begin(), table->second.columns.end());
    for (const Row& row : table->second.rows)
    {
        DatabaseRow r;
        r.rowId = row.id;
        UInt8 owner[6];
        memcpy(owner, &row.owner.binaryAddress, 4);
        // Low byte first: port 23456 is 0x5BA0 and is stored as A0, 5B.
        owner[4] = (UInt8)(row.owner.port & 0xFF);
        owner[5] = (UInt8)(row.owner.port >> 8);
        r.cells.push_back(DatabaseCell::Binary(owner, sizeof(owner)));
        r.cells.push_back(DatabaseCell::Number(row.id));
        r.cells.push_back(DatabaseCell::Number(row.updated - m_StartTime));
        for (const DatabaseTable::Column& column : table->second.columns)
        {
            auto cell = row.cells.find(column.name);
            DatabaseCell value = cell != row.cells.end() ? cell->second : DatabaseCell();
            // The column's type comes from the update that introduced it. Setting it on each cell
            // keeps the column uniform, even where this row has no such cell.
            value.type = column.type;
            r.cells.push_back(value);
        }
        out.rows.push_back(r);
    }
    return out;
}

void MasterServerHost::Query(Packet* packet)
{
    BitStream stream = AfterId(packet);
    DatabaseQuery query;
    if (!ReadDatabaseQuery(stream, query))
        return;
    if (query.hasPassword)
    {
        SendId(m_Master, ID_DATABASE_INCORRECT_PASSWORD, packet->systemAddress);
        return;
    }
    BitStream reply;
    reply.WriteUInt8(ID_DATABASE_QUERY_REPLY);
    WriteDatabaseTable(reply, GetTable(query.table));
    m_Master.Send(reply, kPriorityHigh, kReliableOrdered, 0, packet->systemAddress, false);
}

// A sender may have a row in several tables, so each is searched. Emptied tables keep their
// columns.
void MasterServerHost::DropRowsOf(const SystemAddress& owner)
{
    for (auto& entry : m_Tables)
    {
        std::vector<Row>& rows = entry.second.rows;
        for (auto it = rows.begin(); it != rows.end();)
            it = it->owner == owner ? rows.erase(it) : it + 1;
    }
}

void MasterServerHost::ExpireRows()
{
    const double now = Now();
    for (auto& entry : m_Tables)
    {
        std::vector<Row>& rows = entry.second.rows;
        // The comparison is strict: with the default 300 seconds, a row updated at 100 is kept at
        // 400 and dropped just after.
        for (auto it = rows.begin(); it != rows.end();)
            it = now - it->updated > m_Options.rowTimeoutSeconds ? rows.erase(it) : it + 1;
    }
}

// ---- facilitator ----

void MasterServerHost::PollFacilitator()
{
    while (Packet* packet = m_Facilitator.Receive())
    {
        if (packet->length > 0 && packet->data[0] == ID_NAT_PUNCHTHROUGH_REQUEST)
        {
            BitStream stream = AfterId(packet);
            SystemAddress target;
            const SystemAddress requester = packet->systemAddress;
            if (ReadSystemAddress(stream, target))
            {
                // Both ends must be connected here, since each is told the other's address over
                // its own connection. The two messages differ in their last byte, which gives the
                // target the mapping to open and the requester the connection to make.
                if (target != requester && m_Facilitator.IsConnected(target))
                {
                    BitStream toTarget, toRequester;
                    toTarget.WriteUInt8(ID_NAT_CONNECT_AT_TIME);
                    WriteSystemAddress(toTarget, requester);
                    toTarget.WriteUInt8(NatPunchthrough::kOpenMapping);
                    toRequester.WriteUInt8(ID_NAT_CONNECT_AT_TIME);
                    WriteSystemAddress(toRequester, target);
                    toRequester.WriteUInt8(NatPunchthrough::kConnect);
                    m_Facilitator.Send(toTarget, kPriorityHigh, kReliable, 0, target, false);
                    m_Facilitator.Send(toRequester, kPriorityHigh, kReliable, 0, requester, false);
                }
                else
                {
                    BitStream reply;
                    reply.WriteUInt8(ID_NAT_TARGET_NOT_CONNECTED);
                    // Naming the target lets a requester with several attempts tell which one
                    // failed.
                    WriteSystemAddress(reply, target);
                    m_Facilitator.Send(reply, kPriorityHigh, kReliable, 0, requester, false);
                }
            }
        }
        m_Facilitator.DeallocatePacket(packet);
    }
}

// ---- connection tester ----

void MasterServerHost::PollTester()
{
    while (Packet* packet = m_Tester.Receive())
    {
        const SystemAddress from = packet->systemAddress;
        switch (packet->length > 0 ? packet->data[0] : -1)
        {
        case kTestRequest:
        {
            BitStream stream = AfterId(packet);
            SInt32 port = 0;
            SystemAddress game = from;
            // The range is checked before the cast to 16 bits, which would turn 70000 into port
            // 4464.
            if (!stream.ReadInt32(port) || port <= 0 || port > 0xFFFF)
            {
                m_Tester.CloseConnection(from, true, 0);
                break;
            }
            game.port = (UInt16)port;
            if (!m_Tester.Connect(game.ToString(false).c_str(), game.port, nullptr, 0))
            {
                m_Tester.CloseConnection(from, true, 0);
                break;
            }
            // Connect only begins the attempt; its outcome arrives in a later packet whose sender
            // is the game, hence the game's address as key.
            m_ConnectBacks[game] = from;
            break;
        }
        case ID_CONNECTION_REQUEST_ACCEPTED:
        {
            auto it = m_ConnectBacks.find(from);
            // The tester's own connection to the facilitator is also reported this way; it has no
            // entry and must stay open.
            if (it == m_ConnectBacks.end())
                break;
            // The requester is read from the entry, so the entry is erased last.
            SendId(m_Tester, kTestSuccess, it->second);
            m_Tester.CloseConnection(from, true, 0);
            m_ConnectBacks.erase(it);
            break;
        }
        case ID_CONNECTION_ATTEMPT_FAILED:
        case ID_NO_FREE_INCOMING_CONNECTIONS:
        case ID_INVALID_PASSWORD:
        {
            auto it = m_ConnectBacks.find(from);
            if (it == m_ConnectBacks.end())
                break;
            // Here the packet's address is the game's; the connection closed is the requester's,
            // which is how it learns of the failure.
            m_Tester.CloseConnection(it->second, true, 0);
            m_ConnectBacks.erase(it);
            break;
        }
        default:
            break;
        }
        m_Tester.DeallocatePacket(packet);
    }
}
