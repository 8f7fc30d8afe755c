// The master-server and NAT calls as game scripts use them (the probes of
// MasterServerScripts.cs): the settings with their defaults, and the host list as HostData.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Network/MasterServerReply.h"

namespace
{
const char* const kIdentifier = "Assembly - MasterServer";

// Each test gets its own script manager with the probe assembly loaded, plus a network manager and
// a master-server interface registered in the manager table. Tests call the managed probes,
// compare the text they return, and then check the engine objects directly.
class MasterServerBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Mono, "Managed/MasterServerScripts.dll", kIdentifier));
        m_Network = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        SetManagerByIndex(ManagerTable::kNetworkManager, m_Network);
        m_Master = static_cast<MasterServerInterface*>(Object::CreateInstanceOfClass(ClassID_MasterServerInterface));
        SetManagerByIndex(ManagerTable::kMasterServerInterface, m_Master);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped early. The two network managers are
        // created only after the scripts have loaded, so with no script manager there is nothing
        // to undo.
        if (m_Mono == nullptr)
            return;
        // Each table slot is cleared before its object is deleted, so the table never holds a
        // dangling pointer. The order reverses SetUp, with the script manager going last.
        SetManagerByIndex(ManagerTable::kMasterServerInterface, nullptr);
        UnpersistAndDeleteObject(m_Master);
        SetManagerByIndex(ManagerTable::kNetworkManager, nullptr);
        UnpersistAndDeleteObject(m_Network);
        SetManagerByIndex(ManagerTable::kMonoManager, nullptr);
        UnpersistAndDeleteObject(m_Mono);
    }

    std::string Probe(const char* name)
    {
        return monotest::RunProbe(m_Mono->GetAssemblyImage(2), "MasterServerProbe", name, nullptr, 0,
                                  monotest::EscapedText::WithClass);
    }

    // A host list as the master server at 127.0.0.1:23456 would answer it.
    void ReceiveHostList()
    {
        // The address is in network byte order, while the port is given as a plain number.
        const SystemAddress server = {htonl(INADDR_LOOPBACK), 23456};
        m_Master->SetMasterServerAddress(server);
        // The reply below carries no game type: the "racing" that scripts later read in the host
        // entry comes from this query, so it must precede the reply.
        m_Master->QueryHostList("racing");
        // Two 16-byte slots padded with zeros: 8 characters at offset 0 and 11 at offset 16. Each
        // replacement keeps the length at 32, and the size is passed explicitly because the data
        // contains zero bytes.
        std::string addresses(32, '\0');
        addresses.replace(0, 8, "10.0.0.2");
        addresses.replace(16, 11, "192.168.1.4");
        DatabaseTable table;
        // Column types line up by position with the cells of the row below: 0 for numbers, 1 for
        // text, 2 for binary. Columns 0 and 10 have a type but an empty cell.
        const int types[11] = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1};
        for (int i = 0; i < 11; i++)
            table.columns.push_back({"c" + std::to_string(i), types[i]});
        table.rows.push_back({1,
                              {DatabaseCell(), DatabaseCell::Number(1), DatabaseCell::Number(0), DatabaseCell::Number(1),
                               DatabaseCell::Text("Night race"), DatabaseCell::Number(3), DatabaseCell::Number(8),
                               DatabaseCell::Number(1), DatabaseCell::Binary(addresses.data(), addresses.size()),
                               DatabaseCell::Number(25000), DatabaseCell()}});
        BitStream storage;
        Packet packet = QueryReplyPacket(table, server, storage);
        m_Master->ProcessPacket(&packet);
    }

    MonoManager* m_Mono = nullptr;
    NetworkManager* m_Network = nullptr;
    MasterServerInterface* m_Master = nullptr;
};
} // namespace

TEST_F(MasterServerBindings, SettingsHaveTheirDefaultsAndScriptsChangeThem)
{
    LogCapture log;
    // The part before the bar holds the defaults, the part after it the same seven settings once
    // the script has changed them.
    EXPECT_EQ(Probe("ChangeSettings"), "0.0.0.0 23456 10 False 0.0.0.0:50001 0.0.0.0:10735 False|"
                                       "10.1.2.3 4000 0 True 10.1.2.4:4001 10.1.2.5:4002 True");
    // No default facilitator host is built in: reading it says so instead of resolving one.
    EXPECT_TRUE(log.Contains("Cannot resolve facilitator address")) << log.Text();
    // Reading the engine objects shows that the script's values reached them: 4000 and 4002 are
    // the ports in the second half above.
    EXPECT_EQ(m_Master->GetPort(), 4000);
    EXPECT_EQ(m_Network->GetConnectionTesterAddress().port, 4002);
    EXPECT_TRUE(m_Network->GetUseNat());
}

TEST_F(MasterServerBindings, HostListArrivesAsHostData)
{
    EXPECT_EQ(Probe("Hosts"), "0");
    ReceiveHostList();
    // The count comes first, then the one host. The two address slots come back as separate
    // entries without their padding, and the empty last cell leaves nothing after the final comma.
    EXPECT_EQ(Probe("Hosts"), "1|racing,Night race,True,3,8,10.0.0.2;192.168.1.4,25000,True,");
    EXPECT_EQ(Probe("PollTwice"), "True");
}
