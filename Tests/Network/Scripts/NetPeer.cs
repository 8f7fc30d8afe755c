using System;
using ZorvaEngine;

// One side of a two-player game on loopback: the role and the port come from the
// environment. The server moves the "Mover" when the client arrives; the client reports when
// it sees the mover there, counted in frames from the first state that reached it, then
// leaves; each side quits once the other is gone.
public class NetPeer : MonoBehaviour
{
    public static readonly Vector3 kTarget = new Vector3(5, 6, 7);
    bool m_IsServer;
    bool m_Seen;
    float m_Deadline;
    Transform m_Mover;
    string m_Pending;
    bool m_CallServer;
    int m_Port;
    bool m_Retried;

    void Start()
    {
        m_IsServer = Environment.GetEnvironmentVariable("ZORVA_NET_ROLE") == "server";
        m_Port = int.Parse(Environment.GetEnvironmentVariable("ZORVA_NET_PORT"));
        m_Mover = GameObject.Find("Mover").transform;
        // Only against a peer that never comes: each side waits out the other's start-up,
        // which takes long on a loaded machine.
        m_Deadline = Time.realtimeSinceStartup + 480;
        if (m_IsServer)
            Debug.Log("NetPeer server started: " + Network.InitializeServer(4, m_Port));
        else
            Debug.Log("NetPeer client connecting: " + Network.Connect("127.0.0.1", m_Port));
    }

    // A loaded machine may time out the first attempt: the client tries once more.
    void OnFailedToConnect(NetworkConnectionError error)
    {
        Debug.Log("NetPeer OnFailedToConnect " + error);
        if (m_IsServer || m_Retried)
            return;
        m_Retried = true;
        Debug.Log("NetPeer client connecting again: " + Network.Connect("127.0.0.1", m_Port));
    }

    void OnServerInitialized()
    {
        Debug.Log("NetPeer OnServerInitialized, server " + Network.isServer);
        // Made before anyone joins: the client receives it from the buffer.
        networkView.RPC("Greet", RPCMode.AllBuffered, "buffered hello", 7);
    }

    [RPC]
    void Greet(string text, int number, NetworkMessageInfo info)
    {
        Debug.Log("NetPeer Greet " + text + " " + number + " from " + info.sender);
    }

    [RPC]
    void Report(int value, NetworkMessageInfo info)
    {
        Debug.Log("NetPeer Report " + value + " from " + info.sender + (info.timestamp > 0 ? " with" : " without") +
                  " a time stamp");
    }

    [RPC]
    void Named(string name)
    {
        Debug.Log("NetPeer Named " + name);
    }

    void OnPlayerConnected(NetworkPlayer player)
    {
        // The move goes out with the state pass that ends this network update: the log
        // lines wait for the next frame, so that their cost does not delay it.
        m_Mover.position = kTarget;
        m_Pending = "NetPeer OnPlayerConnected " + player.index + ", connections " + Network.connections.Length;
    }

    void OnConnectedToServer()
    {
        // The calls and the log lines wait for the next frame (see OnPlayerConnected).
        m_Pending = "NetPeer OnConnectedToServer, client " + Network.isClient;
        m_CallServer = true;
    }

    void OnPlayerDisconnected(NetworkPlayer player)
    {
        Debug.Log("NetPeer OnPlayerDisconnected " + player.index);
        Application.Quit();
    }

    void OnDisconnectedFromServer(NetworkDisconnection how)
    {
        Debug.Log("NetPeer OnDisconnectedFromServer " + (int)how);
        if (!m_IsServer)
            Application.Quit();
    }

    void Update()
    {
        if (Time.realtimeSinceStartup > m_Deadline)
        {
            Debug.Log("NetPeer gave up waiting");
            Application.Quit();
            return;
        }
        if (m_Pending != null)
        {
            foreach (string line in m_Pending.Split('\n'))
                Debug.Log(line);
            m_Pending = null;
        }
        if (m_CallServer)
        {
            m_CallServer = false;
            networkView.RPC("Named", RPCMode.Server, (object)null);
            networkView.RPC("Report", RPCMode.Server, 42);
        }
        if (m_IsServer || !Network.isClient)
            return;
        if (!m_Seen && (m_Mover.position - kTarget).magnitude < 0.0001f)
        {
            // States arrive in the network update, after this frame's scripts: the frame after
            // the first one is the first that can see it.
            m_Seen = true;
            Debug.Log("NetPeer seen " +
                      (NetSync.ReceivedInFrame < 0 ? "before the first state"
                                                   : (Time.frameCount - NetSync.ReceivedInFrame) + " frames after the first state") +
                      " at " + m_Mover.position.x + " " + m_Mover.position.y + " " + m_Mover.position.z);
        }
        // The script-observed view's state travels in the same state pass as the mover's.
        if (m_Seen && NetSync.Received)
            Network.Disconnect(200);
    }
}
