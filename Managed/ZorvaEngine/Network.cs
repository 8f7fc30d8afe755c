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

    // Starting, joining and leaving a networked game.
    public sealed partial class Network
    {
        public static NetworkConnectionError InitializeServer(int connections, int listenPort)
        {
            return (NetworkConnectionError)Internal_InitializeServer(connections, listenPort);
        }

        public static NetworkConnectionError Connect(string IP, int remotePort)
        {
            return (NetworkConnectionError)Internal_Connect(IP, remotePort);
        }

        public static void Disconnect()
        {
            Internal_Disconnect(200);
        }

        public static void Disconnect(int timeout)
        {
            Internal_Disconnect(timeout);
        }
    }
}

namespace ZorvaEngine
{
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
            Internal_RPC(name, (int)mode, args);
        }

        public void RPC(string name, NetworkPlayer target, params object[] args)
        {
            Internal_RPCToPlayer(name, target.index, args);
        }
    }
}
