/*
 * Registers the running game as a row of cells on a master server and fetches the rows of other
 * games. Registrations and updates travel on the network manager's peer through m_HostClient, list
 * queries on m_QueryPeer through m_QueryClient. A request made while unconnected starts a
 * connection and sets a pending flag; ProcessPacket repeats the request once the acceptance
 * arrives. NetworkUpdate sends the periodic updates and reads the query peer, while the game
 * peer's packets have to be passed to ProcessPacket from outside. A master server address word of
 * 0 means it still has to be resolved.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <arpa/inet.h>

#include <cstring>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"

IMPLEMENT_CLASS(MasterServerInterface)
IMPLEMENT_OBJECT_SERIALIZE(MasterServerInterface)

namespace
{
const char* kMasterServerInterfaceSourceFile = "Runtime/Network/MasterServerInterface";
// Counted from the last QueryHostList call.
const double kQueryPeerIdleSeconds = 20.0;
const char* const kColumnNames[MasterServerInterface::kHostDataCells] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};
const int kColumnTypes[MasterServerInterface::kHostDataCells] = {kDatabaseNumber, kDatabaseText,   kDatabaseNumber,
                                                                 kDatabaseNumber, kDatabaseNumber, kDatabaseBinary,
                                                                 kDatabaseNumber, kDatabaseText};
// Indexes into the two tables above, m_HostData and the values built in PrepareHostData, so the
// order must be the same in all of them. kCellIPAddress is 5, the binary entry. In a reply row the
// same cells start after three others, so the address is at 3 + 5 = 8.
enum
{
    kCellNat,
    kCellGameName,
    kCellConnectedPlayers,
    kCellPlayerLimit,
    kCellPasswordProtected,
    kCellIPAddress,
    kCellPort,
    kCellComment,
};

// Empty until SetDefaultHost is called. It is read at each lookup, so a later change takes effect
// the next time the address has to be resolved.
std::string& DefaultMasterServerHost()
{
    static std::string host;
    return host;
}

void ReportMasterServerError(const std::string& text)
{
    ReportLogEntry(text.c_str(), 0, kMasterServerInterfaceSourceFile, 0, kLogError, nullptr);
}

void ReportMasterServerPlain(const std::string& text)
{
    ReportLogEntry(text.c_str(), 0, kMasterServerInterfaceSourceFile, 0, kLogPlain, nullptr);
}

// 0 without a network manager, which silences ReportInfo.
int DebugLevel()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->GetDebugLevel() : 0;
}

void ReportInfo(const std::string& text)
{
    if (DebugLevel() >= 1)
        ReportMasterServerPlain(text);
}

double Now()
{
    return GetRealtimeSinceStartup();
}

// Null without a network manager. The peer is the manager's and is never deleted here.
NetworkPeer* GamePeer()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->GetPeer() : nullptr;
}

// A text cell's text, up to its first zero byte, made safe.
std::string CellText(const DatabaseCell& cell)
{
    if (cell.isEmpty)
        return std::string();
    return SanitizeServerText(std::string(cell.bytes.c_str()));
}

int CellInt(const DatabaseCell& cell)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // Converting a double outside int's range is undefined: 3000000000.0 gives 0, while 12.9 is
    // cut to 12. Callers therefore cannot tell a bad cell from a real 0.
    if (cell.isEmpty || cell.type != kDatabaseNumber || !(cell.number > -2147483648.0 && cell.number < 2147483648.0))
        return 0;
    return (int)cell.number;
}
} // namespace

std::string SanitizeServerText(const std::string& text)
{
    std::string safe = text;
    // Replaces one byte by one, so the length stays: "Hi\nall" becomes "Hi?all". The unsigned cast
    // matters: where char is signed, bytes from 0x80 up are negative and would be replaced too,
    // ruining UTF-8 text.
    for (char& c : safe)
        if ((unsigned char)c < 0x20 || (unsigned char)c == 0x7F)
            c = '?';
    return safe;
}

MasterServerInterface* GetMasterServerInterfaceIfPresent()
{
    return dynamic_object_cast<MasterServerInterface>(
        GetManagerByIndexIfPresent(ManagerTable::kMasterServerInterface));
}

// Does nothing when no interface object exists.
void MasterServerInterfaceUpdate()
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->NetworkUpdate();
}

void MasterServerInterfaceResetOnQuit()
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->Reset();
}

void MasterServerInterface::SetDefaultHost(const std::string& host)
{
    DefaultMasterServerHost() = host;
}

const std::string& MasterServerInterface::GetDefaultHost()
{
    return DefaultMasterServerHost();
}

// Creates the query peer but does not start it; QueryHostList does that on the first query. Column
// names and types are set once here, and later code replaces only the cells.
MasterServerInterface::MasterServerInterface()
{
    m_QueryPeer = new NetworkPeer();
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kDefaultPort;
    for (int i = 0; i < kHostDataCells; i++)
    {
        m_HostData[i].columnName = kColumnNames[i];
        m_HostData[i].columnType = kColumnTypes[i];
    }
    ClearPreparedCells();
    // The idle clock starts at creation rather than at zero.
    m_LastQueryTime = Now();
}

MasterServerInterface::~MasterServerInterface()
{
    // The game peer is not deleted with this object and would be left pointing at a destroyed
    // member. GetPeer is null when the plugin is not attached.
    if (NetworkPeer* peer = m_HostClient.GetPeer())
        peer->DetachPlugin(&m_HostClient);
    m_QueryPeer->DetachPlugin(&m_QueryClient);
    delete m_QueryPeer;
}

// Adds no fields of its own: addresses, names and the host list are not serialized.
template <class TransferFunction> void MasterServerInterface::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

bool MasterServerInterface::ResolveMasterServerAddress()
{
    // Once the word is set there is no further lookup until Reset puts it back to 0.
    if (m_MasterServerAddress.binaryAddress != 0)
        return true;
    if (ResolveServiceHost(DefaultMasterServerHost(), m_MasterServerAddress.binaryAddress))
        return true;
    ReportMasterServerError(
        "Cannot resolve master server address, you must be connected to the internet before using it "
        "or set the address to something accessible to you.");
    return false;
}

std::string MasterServerInterface::GetIPAddressText() const
{
    return m_MasterServerAddress.ToString(false);
}

// Takes a dotted address, not a host name, and leaves the port as it is. A non-zero word set here
// keeps the default host from being looked up.
void MasterServerInterface::SetIPAddressText(const std::string& dotted)
{
    m_MasterServerAddress.binaryAddress = inet_addr(dotted.c_str());
}

bool MasterServerInterface::GamePeerConnected() const
{
    NetworkPeer* peer = GamePeer();
    return peer != nullptr && peer->IsActive() && peer->IsConnected(m_MasterServerAddress);
}

bool MasterServerInterface::FromMasterServer(const Packet* packet) const
{
    return packet->systemAddress == m_MasterServerAddress;
}

// ---- registration ----

void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    // A second call during the connection attempt is dropped whole: its names are not stored, and
    // the first call's names are the ones registered.
    if (m_RegistrationPending)
        return;
    if (gameType.empty())
    {
        ReportMasterServerError("Empty game type given during host registration, aborting");
        return;
    }
    if (gameName.empty())
    {
        ReportMasterServerError("Empty game name given during host registration, aborting");
        return;
    }
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return;
    // The plugin must be on the game peer before SendRowUpdate, which sends through it.
    manager->GetPeer()->AttachPlugin(&m_HostClient);
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    // Port 0 means the server is not running yet. The names are already stored at this point.
    if (manager->GetPort() == 0)
    {
        ReportMasterServerError("It's not possible to register a host until it is running.");
        return;
    }
    ResolveMasterServerAddress();
    if (GamePeerConnected())
    {
        // The result is ignored on purpose of order: a registration is sent even when no cell
        // changed, and m_HostData holds the current values either way. SendHostUpdate, in
        // contrast, sends only on a change.
        PrepareHostData();
        SendRowUpdate(false);
        // Player counts and the password mark are read back from the prepared cells, so the line
        // tells what was sent.
        ReportInfo(FormatToString(
            "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, "
            "\"%s\"",
            manager->GetUseNat() ? "" : "non-", m_GameName.c_str(), CellInt(m_HostData[kCellConnectedPlayers].cell),
            CellInt(m_HostData[kCellPlayerLimit].cell),
            CellInt(m_HostData[kCellPasswordProtected].cell) ? "password protected" : "not password protected",
            m_Comment.c_str()));
        m_Registered = true;
        return;
    }
    const std::string host = m_MasterServerAddress.ToString(false);
    if (!manager->GetPeer()->Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0))
    {
        ReportMasterServerError("Internal error while attempting to connect to master server\n");
        return;
    }
    ReportInfo(FormatToString("Attempting to connect to master server at %s:%d", host.c_str(),
                              (int)m_MasterServerAddress.port));
    // Set only after Connect has begun an attempt. Set earlier, a failed start would leave the
    // flag up and the check at the top would drop later calls.
    m_RegistrationPending = true;
}

// Builds the row from the manager's current state and compares it with the cells last prepared.
// True means something changed and m_HostData now holds the new row; false leaves it untouched.
bool MasterServerInterface::PrepareHostData()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return false;
    // A host that also plays counts itself. With 3 connections and a limit of 8 it reports 4 and
    // 9; a dedicated server reports 3 and 8.
    const int self = m_DedicatedServer ? 0 : 1;
    char ips[kMaximumIPs][kIPSlotLength];
    // Addresses come in slots of kIPSlotLength bytes, and only the count filled slots go into the
    // binary cell. ReadHostList cuts the cell by the same slot length, so the two must agree.
    const int count = GetIPs(ips);
    if (count == 0)
        ReportMasterServerError("Could not retreive internal IP address. Host registration failed.");
    // Listed in the order of the kCell indexes; a swapped pair would put values under the wrong
    // column.
    DatabaseCell values[kHostDataCells] = {
        DatabaseCell::Number(manager->GetUseNat() ? 1 : 0),
        DatabaseCell::Text(m_GameName),
        DatabaseCell::Number(manager->GetConnectionCount() + self),
        DatabaseCell::Number(manager->GetMaxConnections() + self),
        DatabaseCell::Number(manager->HasIncomingPassword() ? 1 : 0),
        DatabaseCell::Binary(ips, (size_t)count * kIPSlotLength),
        DatabaseCell::Number(manager->GetPort()),
        DatabaseCell::Text(m_Comment),
    };
    bool same = true;
    for (int i = 0; i < kHostDataCells; i++)
    {
        // An empty text or address never compares equal: such a row is always resent.
        const bool mustHoldValue = kColumnTypes[i] != kDatabaseNumber;
        if (m_HostData[i].cell != values[i] || (mustHoldValue && values[i].isEmpty))
            same = false;
    }
    if (same)
        return false;
    for (int i = 0; i < kHostDataCells; i++)
        m_HostData[i].cell = values[i];
    return true;
}

void MasterServerInterface::SendRowUpdate(bool withRowIdentifier)
{
    DatabaseRowUpdate update;
    // Copies exactly three bytes, with no terminating zero.
    memcpy(update.tag, m_ProtocolTag, 3);
    update.table = m_GameType;
    update.updateMode = 1;
    // Tells whether rowId counts. With no identifier yet, m_RowIdentifier is -1 and the cast makes
    // it 0xFFFFFFFF, so the flag must be false then.
    update.hasRowId = withRowIdentifier;
    update.rowId = (UInt32)m_RowIdentifier;
    update.cells.assign(m_HostData, m_HostData + kHostDataCells);
    m_HostClient.UpdateRow(update, m_MasterServerAddress);
}

void MasterServerInterface::SendHostUpdate()
{
    // Nothing is lost by dropping the call: the pending update builds its row from the manager's
    // state when it finally runs, so it carries the newest values.
    if (m_UpdatePending)
    {
        ReportInfo("Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return;
    NetworkPeer* peer = manager->GetPeer();
    if (GamePeerConnected())
    {
        if (PrepareHostData())
        {
            peer->AttachPlugin(&m_HostClient);
            // Until the server has sent an identifier the row goes out as a new one.
            // ID_MASTERSERVER_ROWID stores the identifier, and later updates then name that row.
            SendRowUpdate(m_RowIdentifier != -1);
            if (m_RowIdentifier == -1)
                ReportInfo("Sent new host update to master server");
            else
                ReportInfo(FormatToString("Sent host update to master server with identifier %d", m_RowIdentifier));
            // Set only when a row was really sent; an unchanged row leaves it as it was.
            m_Registered = true;
        }
        return;
    }
    // As in RegisterHost, the connection comes first, and its acceptance in ProcessPacket calls
    // this method again.
    ResolveMasterServerAddress();
    const std::string host = m_MasterServerAddress.ToString(false);
    if (!peer->Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0))
    {
        ReportMasterServerError(
            peer->IsActive() ? "Internal error while attempting to connect to master server\n"
                             : "Internal error while attempting to connect to master server (interface inactive)\n");
        return;
    }
    ReportInfo(FormatToString("Attempting to connect to master server at %s:%d", host.c_str(),
                              (int)m_MasterServerAddress.port));
    m_UpdatePending = true;
}

void MasterServerInterface::UnregisterHost()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    // The server is told only while it can be reached and the game is still hosting. Otherwise
    // just the local state below is cleared.
    if (manager != nullptr && manager->IsServer() && GamePeerConnected())
    {
        DatabaseRowRemoval removal;
        removal.table = m_GameType;
        removal.rowId = (UInt32)m_RowIdentifier;
        // Must come before the detach, because the request goes out through m_HostClient.
        m_HostClient.RemoveRow(removal, m_MasterServerAddress);
        manager->GetPeer()->DetachPlugin(&m_HostClient);
    }
    // -1 stands for no row, so a later registration starts with a new one. Clearing m_Registered
    // also stops the periodic updates in NetworkUpdate.
    m_RowIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

// ---- host lists ----

void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Refreshed before any check, so even a call that is dropped keeps the query peer from being
    // closed as idle.
    m_LastQueryTime = Now();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        ReportMasterServerError("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    // Kept because the query may be repeated after the connection is made, and because
    // ReadHostList labels each host with it.
    m_GameType = gameType;
    ResolveMasterServerAddress();
    // Already connected: the query goes out at once, and the reply comes back as
    // ID_DATABASE_QUERY_REPLY.
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
    {
        DatabaseQuery query;
        memcpy(query.tag, m_ProtocolTag, 3);
        query.table = m_GameType;
        m_QueryClient.QueryTable(query, m_MasterServerAddress);
        return;
    }
    // Starts the peer for the first query and again after NetworkUpdate closed it as idle. The
    // game is told -2 when this fails and -3 when Connect is refused below; failures that arrive
    // as packets pass the packet's id instead.
    if (!m_QueryPeer->IsActive() && !m_QueryPeer->Startup(1, 30, SocketDescriptor(0, "")))
    {
        SendNetworkMessageToAll(kFailedToConnectToMasterServer, -2);
        return;
    }
    // Raised before Connect and taken back if it fails, so that a failed attempt does not block
    // later queries.
    m_QueryPending = true;
    m_QueryPeer->AttachPlugin(&m_QueryClient);
    const std::string host = m_MasterServerAddress.ToString(false);
    if (!m_QueryPeer->Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0))
    {
        m_QueryPending = false;
        // With a connection still open the refusal is only logged, and the game gets no failure
        // message.
        if (m_QueryPeer->NumberOfConnections() >= 1)
        {
            ReportMasterServerError("Internal error while connecting to master server. Too many connected peers.");
            return;
        }
        ReportMasterServerError("Internal error while attempting to connect to master server.");
        SendNetworkMessageToAll(kFailedToConnectToMasterServer, -3);
    }
}

void MasterServerInterface::ReadHostList(Packet* packet)
{
    // Cleared before reading, so a reply that cannot be read leaves an empty list and not the
    // hosts of an earlier query.
    m_HostList.clear();
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    DatabaseTable table;
    if (!ReadDatabaseTable(stream, table))
        return;
    for (const DatabaseRow& row : table.rows)
    {
        // A row without every host-data cell cannot be read; it is skipped like any other
        // malformed row.
        if (row.cells.size() < (size_t)kReplyRowCells || row.cells[3 + kCellGameName].isEmpty ||
            row.cells[3 + kCellIPAddress].isEmpty || CellInt(row.cells[3 + kCellPort]) == 0)
        {
            // The size is tested first, which keeps the indexes after it in range. A port cell
            // that is missing, not a number or out of range reads as 0 and drops the row as well.
            // Other rows are still read.
            ReportMasterServerError("Received malformed data in the host list from the master server\n");
            continue;
        }
        // Skips the three cells ahead of the host data, so the kCell indexes fit: the port, index
        // 6, is row cell 9.
        const DatabaseCell* cells = &row.cells[3];
        HostData host;
        host.useNat = CellInt(cells[kCellNat]);
        // The type comes from the last query, not from the row.
        host.gameType = m_GameType;
        host.gameName = CellText(cells[kCellGameName]);
        host.connectedPlayers = CellInt(cells[kCellConnectedPlayers]);
        host.playerLimit = CellInt(cells[kCellPlayerLimit]);
        host.passwordProtected = CellInt(cells[kCellPasswordProtected]) != 0;
        host.port = CellInt(cells[kCellPort]);
        host.comment = CellText(cells[kCellComment]);
        const std::string& bytes = cells[kCellIPAddress].bytes;
        // A size that is no multiple of the slot length leaves host.IP empty, but the host is
        // still listed with its other values.
        if (bytes.size() % kIPSlotLength != 0)
        {
            ReportMasterServerError(
                FormatToString("Malformed data inside IP information packet. Size was %d", (int)bytes.size()));
        }
        else
        {
            for (size_t offset = 0; offset < bytes.size(); offset += kIPSlotLength)
            {
                // A slot filled to its last byte has no terminating zero, so the search must stop
                // at the slot's end.
                const size_t length = strnlen(bytes.data() + offset, kIPSlotLength);
                // The first empty slot ends the addresses; slots after it are not read.
                if (length == 0)
                    break;
                host.IP.push_back(SanitizeServerText(std::string(bytes.data() + offset, length)));
            }
        }
        m_HostList.push_back(host);
    }
}

// ---- per frame and packets ----

void MasterServerInterface::NetworkUpdate()
{
    if (m_QueryPeer == nullptr)
        return;
    const double now = Now();
    // A rate of 0 or less turns periodic updates off. With a rate of 10 and the last update at
    // 100.0, the next comes at the first frame past 110.0. During a pending registration none is
    // sent.
    if (m_UpdateRate > 0 && m_Registered && now - m_LastUpdateTime > m_UpdateRate && m_GameName.size() > 1 &&
        !m_RegistrationPending)
    {
        SendHostUpdate();
        // Moves on even when SendHostUpdate found nothing changed, so the row is compared once per
        // interval and not once per frame.
        m_LastUpdateTime = now;
    }
    if (!m_QueryPeer->IsActive())
        return;
    // A registered or registering game keeps the query peer open however old its last query is.
    if (!m_Registered && !m_RegistrationPending && now - m_LastQueryTime > kQueryPeerIdleSeconds)
    {
        m_QueryPeer->Shutdown(50, 0);
        return;
    }
    // ProcessPacket may shut this peer down through a redirect. The packet in hand stays ours
    // until it is given back here.
    while (Packet* packet = m_QueryPeer->Receive())
    {
        ProcessPacket(packet);
        m_QueryPeer->DeallocatePacket(packet);
    }
}

void MasterServerInterface::ProcessPacket(Packet* packet)
{
    // The id is the first byte, so an empty packet is turned away before data[0] is read.
    if (packet->length == 0 || packet->data == nullptr)
        return;
    // Whatever claims to be the master server must come from its address.
    if (!FromMasterServer(packet))
        return;
    const std::string sender = packet->systemAddress.ToString(true);
    switch (packet->data[0])
    {
    case ID_CONNECTION_REQUEST_ACCEPTED:
        ReportInfo(FormatToString("Connected to master server at %s", sender.c_str()));
        // The game peer and the query peer both hear acceptances: each pending request
        // goes on only once its own peer is connected.
        if (m_RegistrationPending && GamePeerConnected())
        {
            // Lowered before the call, since RegisterHost returns at once while it is up.
            m_RegistrationPending = false;
            m_LastUpdateTime = Now();
            // RegisterHost takes references and assigns to these same members; the copies keep its
            // arguments apart from what it overwrites.
            const std::string type = m_GameType, name = m_GameName, comment = m_Comment;
            RegisterHost(type, name, comment);
        }
        if (m_QueryPending && m_QueryPeer->IsConnected(m_MasterServerAddress))
        {
            // Lowered first for the same reason: QueryHostList drops calls while a query is
            // pending.
            m_QueryPending = false;
            const std::string type = m_GameType;
            QueryHostList(type);
        }
        if (m_UpdatePending && GamePeerConnected())
        {
            // Still raised, it would make SendHostUpdate report that it is waiting and return.
            m_UpdatePending = false;
            SendHostUpdate();
        }
        break;
    case ID_CONNECTION_ATTEMPT_FAILED:
        ReportMasterServerError(FormatToString("Failed to connect to master server at %s", sender.c_str()));
        // The packet id is passed on as the reason for the failure.
        SendNetworkMessageToAll(kFailedToConnectToMasterServer, ID_CONNECTION_ATTEMPT_FAILED);
        // Lets the next QueryHostList call through instead of dropping it as already pending.
        m_QueryPending = false;
        break;
    case ID_DISCONNECTION_NOTIFICATION:
        ReportInfo("Disconnected from master server");
        SendNetworkMessageToAll(kDisconnectedFromMasterServer, ID_DISCONNECTION_NOTIFICATION);
        m_QueryPending = false;
        break;
    case ID_CONNECTION_LOST:
        ReportMasterServerError("Connection with master server lost");
        SendNetworkMessageToAll(kDisconnectedFromMasterServer, ID_CONNECTION_LOST);
        m_QueryPending = false;
        break;
    case ID_CONNECTION_BANNED:
        ReportMasterServerError("Temporarily banned from the master server");
        SendNetworkMessageToAll(kFailedToConnectToMasterServer, ID_CONNECTION_BANNED);
        break;
    case ID_DATABASE_QUERY_REPLY:
        ReportInfo("Incoming host list query response from master server.");
        ReadHostList(packet);
        break;
    case ID_DATABASE_UNKNOWN_TABLE:
        ReportMasterServerError("Unkown game type");
        break;
    case ID_DATABASE_INCORRECT_PASSWORD:
        ReportMasterServerError("Incorrect master server password");
        break;
    case ID_MASTERSERVER_ROWID:
    {
        BitStream stream(packet->data, packet->length, false);
        stream.IgnoreBits(8);
        UInt32 id;
        // A packet too short for the number leaves the known identifier in place.
        if (!stream.ReadUInt32(id))
            break;
        ReportInfo(FormatToString("Received identifier %u from master server", id));
        // From now on updates name this row instead of adding one, and UnregisterHost uses it for
        // the removal.
        m_RowIdentifier = (int)id;
        break;
    }
    case ID_MASTERSERVER_REDIRECT:
        Redirect(packet);
        break;
    case ID_MASTERSERVER_MSG:
        ReadMessage(packet);
        break;
    default:
        ReportMasterServerError(
            FormatToString("Unknown message from master server (%s) %d", sender.c_str(), packet->data[0]));
        break;
    }
}

void MasterServerInterface::ReadMessage(Packet* packet)
{
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    UInt32 length;
    // The claimed length is checked against what is left before any memory is taken. In a 25-byte
    // packet, 1 byte is the id and 4 the length, so 20 remain: a length of 20 passes and 21 is
    // refused.
    if (!stream.ReadUInt32(length) || length == 0 || length > stream.GetNumberOfUnreadBits() / 8)
        return;
    std::string text(length, '\0');
    stream.ReadBytes(text.data(), length);
    // Cuts the text at its first zero byte, so padding is not logged.
    text.resize(strnlen(text.data(), length));
    // Logged at every debug level, unlike the ReportInfo lines.
    ReportMasterServerPlain(FormatToString("Message from master server: %s", SanitizeServerText(text).c_str()));
}

void MasterServerInterface::Redirect(Packet* packet)
{
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    SystemAddress master, facilitator;
    // Both addresses are read before anything is changed, so a truncated packet leaves the current
    // servers in place.
    if (!ReadSystemAddress(stream, master) || !ReadSystemAddress(stream, facilitator))
        return;
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->ChangeFacilitatorAddress(facilitator);
    // Must be set before the query below, which connects to whatever address is stored here.
    m_MasterServerAddress = master;
    // These flags described requests to the old server, whose acceptance would no longer match the
    // stored address.
    m_RegistrationPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    ReportInfo(FormatToString("Redirecting master server host list queries to %s", master.ToString(true).c_str()));
    ReportInfo(FormatToString("Changing facilitator location to %s", facilitator.ToString(true).c_str()));
    // Closes the connection to the old server and lowers m_QueryPending; otherwise the repeated
    // query below would be dropped.
    ShutdownQueryPeer();
    if (!m_GameType.empty())
    {
        // Copied because QueryHostList assigns its argument to m_GameType.
        const std::string type = m_GameType;
        QueryHostList(type);
    }
}

// Covers only what depends on the game peer's connection. m_QueryPending is left alone, as it
// belongs to the query peer.
void MasterServerInterface::ResetPendingFlags()
{
    m_RegistrationPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    // The server may have lost the row with the connection: the next update sends every
    // cell again instead of finding nothing changed.
    ClearPreparedCells();
}

void MasterServerInterface::ClearPreparedCells()
{
    for (int i = 0; i < kHostDataCells; i++)
    {
        // Numbers become 0, texts and the address become empty. A real game name never equals the
        // empty cell, so the next PrepareHostData reports a change.
        m_HostData[i].cell = kColumnTypes[i] == kDatabaseNumber ? DatabaseCell::Number(0) : DatabaseCell();
        // An empty cell does not carry its column's type by itself, so the type is set from the
        // table.
        m_HostData[i].cell.type = kColumnTypes[i];
    }
}

// Leaves the host list and the master server address as they are, which lets Redirect query again
// straight away.
void MasterServerInterface::ShutdownQueryPeer()
{
    m_QueryPeer->Shutdown(200, 0);
    m_QueryPeer->DetachPlugin(&m_QueryClient);
    m_QueryPending = false;
}

// Goes back to a state with no game, no list and no known server. The game peer is not touched
// here; only the query peer is shut down.
void MasterServerInterface::Reset()
{
    m_QueryPeer->Shutdown(100, 0);
    m_HostList.clear();
    // With the word at 0 the next request looks the default host up again, which also undoes an
    // address set by hand or by a redirect.
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kDefaultPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    m_RowIdentifier = -1;
    // In seconds, as NetworkUpdate compares it with the clock.
    m_UpdateRate = 10;
    m_DedicatedServer = false;
}
