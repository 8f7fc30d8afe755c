using ZorvaEngine;

// Probes of the master-server and NAT script calls; each returns what the script saw.
public static class MasterServerProbe
{
    static string Settings()
    {
        return MasterServer.ipAddress + " " + MasterServer.port + " " + MasterServer.updateRate + " " +
               MasterServer.dedicatedServer + " " + Network.natFacilitatorIP + ":" + Network.natFacilitatorPort + " " +
               Network.connectionTesterIP + ":" + Network.connectionTesterPort + " " + Network.useNat;
    }

    public static string ChangeSettings()
    {
        string before = Settings();
        MasterServer.ipAddress = "10.1.2.3";
        MasterServer.port = 4000;
        MasterServer.updateRate = 0;
        MasterServer.dedicatedServer = true;
        Network.natFacilitatorIP = "10.1.2.4";
        Network.natFacilitatorPort = 4001;
        Network.connectionTesterIP = "10.1.2.5";
        Network.connectionTesterPort = 4002;
        Network.useNat = true;
        return before + "|" + Settings();
    }

    public static string Hosts()
    {
        HostData[] hosts = MasterServer.PollHostList();
        string text = hosts.Length.ToString();
        foreach (HostData h in hosts)
            text += "|" + h.gameType + "," + h.gameName + "," + h.useNat + "," + h.connectedPlayers + "," +
                    h.playerLimit + "," + string.Join(";", h.ip) + "," + h.port + "," + h.passwordProtected + "," +
                    h.comment;
        return text;
    }

    // Two polls give equal lists of distinct objects.
    public static string PollTwice()
    {
        HostData[] a = MasterServer.PollHostList();
        HostData[] b = MasterServer.PollHostList();
        return (a.Length == b.Length && a.Length > 0 && !object.ReferenceEquals(a[0], b[0]) &&
                a[0].gameName == b[0].gameName).ToString();
    }
}
