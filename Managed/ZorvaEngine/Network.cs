namespace ZorvaEngine
{
    // The result of starting a server or a connection: 0, a negative engine code, or the
    // networking kit's message id of the failure.
    public enum NetworkConnectionError
    {
        NoError = 0,
        CreateSocketOrThreadFailure = -2,
        IncorrectParameters = -3,
        EmptyConnectTarget = -4,
        InternalDirectConnectFailed = -5,
        ConnectionFailed = 14,
        AlreadyConnectedToAnotherServer = 15,
        TooManyConnectedPlayers = 17,
        RSAPublicKeyMismatch = 20,
        ConnectionBanned = 21,
        InvalidPassword = 22,
        NATTargetNotConnected = 61,
        NATTargetConnectionLost = 62,
    }

    // How a connection ended: a notice (18) or silence (19).
    public enum NetworkDisconnection
    {
        Disconnected = 18,
        LostConnection = 19,
    }

    // What this peer is in the game.
    public enum NetworkPeerType
    {
        Disconnected = 0,
        Server = 1,
        Client = 2,
        Connecting = 3,
    }

    // How a network view sends the state of what it observes.
    public enum NetworkStateSynchronization
    {
        Off = 0,
        ReliableDeltaCompressed = 1,
        Unreliable = 2,
    }

    // Starting, joining and leaving a networked game; players, view IDs, network objects.
    public sealed partial class Network
    {
        public static NetworkConnectionError Connect(string IP, int remotePort)
        {
            return Connect(IP, remotePort, "");
        }

        public static NetworkConnectionError Connect(string IP, int remotePort, string password)
        {
            return (NetworkConnectionError)Internal_ConnectToSingleIP(IP, remotePort, 0, password);
        }

        // Every address is tried; the first that answers is joined.
        public static NetworkConnectionError Connect(string[] IPs, int remotePort)
        {
            return Connect(IPs, remotePort, "");
        }

        public static NetworkConnectionError Connect(string[] IPs, int remotePort, string password)
        {
            return (NetworkConnectionError)Internal_ConnectToIPs(IPs, remotePort, 0, password);
        }

        public static void Disconnect()
        {
            Disconnect(200);
        }

        public static void CloseConnection(NetworkPlayer target, bool sendDisconnectionNotification)
        {
            Internal_CloseConnection(target.index, sendDisconnectionNotification);
        }

        public static NetworkPlayer player
        {
            get { return new NetworkPlayer(Internal_GetPlayer()); }
        }

        public static NetworkViewID AllocateViewID()
        {
            NetworkViewID viewID;
            Internal_AllocateViewID(out viewID);
            return viewID;
        }

        public static void Destroy(GameObject gameObject)
        {
            if (gameObject == null)
                return;
            NetworkView view = gameObject.networkView;
            if (view != null)
                Destroy(view.viewID);
            else
                Debug.LogError("Couldn't destroy game object because no network view is attached to it.", gameObject);
        }

        public static void DestroyPlayerObjects(NetworkPlayer playerID)
        {
            Internal_DestroyPlayerObjects(playerID.index);
        }

        public static void RemoveRPCs(NetworkPlayer playerID)
        {
            Internal_RemoveRPCs(playerID.index, NetworkViewID.unassigned, 0xFFFFFFFF);
        }

        public static void RemoveRPCs(NetworkPlayer playerID, int group)
        {
            Internal_RemoveRPCs(playerID.index, NetworkViewID.unassigned, 1u << group);
        }

        public static void RemoveRPCs(NetworkViewID viewID)
        {
            Internal_RemoveRPCs(-1, viewID, 0xFFFFFFFF);
        }

        public static void RemoveRPCsInGroup(int group)
        {
            Internal_RemoveRPCs(-1, NetworkViewID.unassigned, 1u << group);
        }

        public static int GetLastPing(NetworkPlayer player)
        {
            return Internal_GetLastPing(player.index);
        }

        public static int GetAveragePing(NetworkPlayer player)
        {
            return Internal_GetAveragePing(player.index);
        }

        public static void SetReceivingEnabled(NetworkPlayer player, int group, bool enabled)
        {
            Internal_SetReceivingEnabled(player.index, group, enabled);
        }

        // Seconds on the network clock, shared by every peer's time stamps.
        public static double time
        {
            get
            {
                double t;
                Internal_GetTime(out t);
                return t;
            }
        }
    }

    // Who receives a remote procedure call; the buffered modes are replayed to players who
    // connect later.
    public enum RPCMode
    {
        Server = 0,
        Others = 1,
        OthersBuffered = 5,
        All = 2,
        AllBuffered = 6,
    }

    public partial class NetworkView
    {
        public void RPC(string name, RPCMode mode, params object[] args)
        {
            Internal_RPC(this, name, (int)mode, args);
        }

        public void RPC(string name, NetworkPlayer target, params object[] args)
        {
            Internal_RPC_Target(this, name, target.index, args);
        }

        public NetworkViewID viewID
        {
            get
            {
                NetworkViewID viewID;
                Internal_GetViewID(out viewID);
                return viewID;
            }
            set { Internal_SetViewID(value); }
        }

        public bool isMine
        {
            get { return viewID.isMine; }
        }

        public NetworkPlayer owner
        {
            get { return viewID.owner; }
        }
    }

    // A ping of one address on the network manager's ping thread; time is -1 until it is done.
    public sealed partial class Ping
    {
        // The engine's record, set and cleared by the engine only.
#pragma warning disable 169
        System.IntPtr m_Ptr;
#pragma warning restore 169

        ~Ping()
        {
            DestroyPing();
        }
    }
}
