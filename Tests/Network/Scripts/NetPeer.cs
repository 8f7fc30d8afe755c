using System;
using ZorvaEngine;

// One side of a two-player game on loopback: the role and the port come from the
// environment. The server moves the "Mover" when the client arrives; the client reports when
// it sees the mover there, then leaves; each side quits once the other is gone.
public class NetPeer : MonoBehaviour
{
    static readonly Vector3 kTarget = new Vector3(5, 6, 7);
    bool m_IsServer;
    bool m_Seen;
    float m_Deadline;
    Transform m_Mover;

    static long NowMicroseconds()
    {
        return DateTime.UtcNow.Ticks / 10;
    }

    void Start()
    {
        m_IsServer = Environment.GetEnvironmentVariable("ZORVA_NET_ROLE") == "server";
        int port = int.Parse(Environment.GetEnvironmentVariable("ZORVA_NET_PORT"));
        m_Mover = GameObject.Find("Mover").transform;
        m_Deadline = Time.realtimeSinceStartup + 60;
        if (m_IsServer)
            Debug.Log("NetPeer server started: " + Network.InitializeServer(4, port));
        else
            Debug.Log("NetPeer client connecting: " + Network.Connect("127.0.0.1", port));
    }

    void OnServerInitialized()
    {
        Debug.Log("NetPeer OnServerInitialized, server " + Network.isServer);
    }

    void OnPlayerConnected(NetworkPlayer player)
    {
        Debug.Log("NetPeer OnPlayerConnected " + player.index + ", connections " + Network.connections);
        m_Mover.position = kTarget;
        Debug.Log("NetPeer moved at " + NowMicroseconds());
    }

    void OnConnectedToServer()
    {
        Debug.Log("NetPeer OnConnectedToServer, client " + Network.isClient);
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
        if (m_IsServer || m_Seen || !Network.isClient)
            return;
        if ((m_Mover.position - kTarget).magnitude < 0.0001f)
        {
            m_Seen = true;
            Debug.Log("NetPeer seen at " + NowMicroseconds() + " at " + m_Mover.position.x + " " + m_Mover.position.y +
                      " " + m_Mover.position.z);
            Network.Disconnect(200);
        }
    }
}
