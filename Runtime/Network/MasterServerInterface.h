#pragma once
// The client of a master server: a database server with one table per game type and a row
// per running game. A hosting game registers its row over the network manager's game peer
// and keeps it current (an update goes out only when a cell changed); any game asks for the
// rows of a game type over a peer of the interface's own, which is started on demand and shut
// down when idle. Everything here runs on the main thread.
#include <string>
#include <vector>

#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/GameManager.h"

struct HostData
{
    int useNat = 0;
    std::string gameType;
    std::string gameName;
    int connectedPlayers = 0;
    int playerLimit = 0;
    std::vector<std::string> IP;
    int port = 0;
    bool passwordProtected = false;
    std::string comment;
};

class MasterServerInterface : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(MasterServerInterface, GlobalGameManager, 155)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum
    {
        kDefaultPort = 23456,
        kHostDataCells = 8,
        // Cells of a reply row: the server's three columns, then the host-data cells.
        kReplyRowCells = 3 + kHostDataCells,
    };

    MasterServerInterface();
    ~MasterServerInterface() override;

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void UnregisterHost();
    void QueryHostList(const std::string& gameType);
    std::vector<HostData> PollHostList() const { return m_HostList; }
    void ClearHostList() { m_HostList.clear(); }
    void SendHostUpdate();
    bool PrepareHostData();
    void ProcessPacket(Packet* packet);
    void NetworkUpdate();
    void ResetPendingFlags();
    void ShutdownQueryPeer();
    void Reset();

    // The address; an IPv4 word of 0 is resolved from the default host on use.
    SystemAddress GetMasterServerAddress() const { return m_MasterServerAddress; }
    void SetMasterServerAddress(const SystemAddress& address) { m_MasterServerAddress = address; }
    // Resolves the default host when the word is 0; false (address left 0) when it cannot.
    bool ResolveMasterServerAddress();
    std::string GetIPAddressText() const;
    void SetIPAddressText(const std::string& dotted);
    int GetPort() const { return m_MasterServerAddress.port; }
    void SetPort(int port) { m_MasterServerAddress.port = (UInt16)port; }
    int GetUpdateRate() const { return m_UpdateRate; }
    void SetUpdateRate(int rate) { m_UpdateRate = rate; }
    bool GetDedicatedServer() const { return m_DedicatedServer; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }

    // The default master-server host, a setting: empty (nothing to resolve) unless the
    // player is told one.
    static void SetDefaultHost(const std::string& host);
    static const std::string& GetDefaultHost();

    // For tests and the redirect.
    int GetRowIdentifier() const { return m_RowIdentifier; }
    bool IsRegistered() const { return m_Registered; }
    bool IsQueryPending() const { return m_QueryPending; }
    bool IsRegistrationPending() const { return m_RegistrationPending; }
    double GetLastQueryTime() const { return m_LastQueryTime; }
    NetworkPeer& GetQueryPeer() { return *m_QueryPeer; }
    const std::string& GetGameType() const { return m_GameType; }

private:
    void SendRowUpdate(bool withRowIdentifier);
    void ClearPreparedCells();
    void ReadHostList(Packet* packet);
    void ReadMessage(Packet* packet);
    void Redirect(Packet* packet);
    bool GamePeerConnected() const;
    bool FromMasterServer(const Packet* packet) const;

    NetworkPeer* m_QueryPeer = nullptr;
    LightweightDatabaseClient m_QueryClient;
    LightweightDatabaseClient m_HostClient;
    bool m_RegistrationPending = false;
    bool m_QueryPending = false;
    bool m_UpdatePending = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    int m_RowIdentifier = -1;
    bool m_Registered = false;
    double m_LastUpdateTime = 0.0;
    SystemAddress m_MasterServerAddress;
    UInt8 m_ProtocolTag[3] = {0, 1, 0};
    int m_UpdateRate = 10;
    DatabaseCellUpdate m_HostData[kHostDataCells];
    bool m_DedicatedServer = false;
    double m_LastQueryTime = 0.0;
};

MasterServerInterface* GetMasterServerInterfaceIfPresent();

// Server-supplied text made safe to log and show: control characters become '?'.
std::string SanitizeServerText(const std::string& text);

// The player loop's entries: the frame's update and the quit.
void MasterServerInterfaceUpdate();
void MasterServerInterfaceResetOnQuit();
