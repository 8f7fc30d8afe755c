using System.Threading;
using ZorvaEngine;

// Two players over the network, when the preferences give a role ("server" or "client") and a
// port: the server rolls the wrecking ball once the client has joined, and the ball's network
// view carries its position to the client, which logs where it sees the ball, leaves after a
// while, and quits; the server quits once the client is gone. Without a role it does nothing.
public class NetLink : MonoBehaviour
{
    const int kClientFrames = 150;
    const float kPatience = 60;

    bool m_IsServer;
    int m_Port;
    bool m_Retried;
    bool m_Connected;
    int m_ConnectedFrames;
    float m_Deadline;
    Transform m_Ball;
    Vector3 m_LastLogged;

    public static string Role()
    {
        return PlayerPrefs.GetString("Sample Network Role", "");
    }

    void Start()
    {
        string role = Role();
        if (role == "")
        {
            enabled = false;
            return;
        }
        m_IsServer = role == "server";
        m_Port = PlayerPrefs.GetInt("Sample Network Port", 25000);
        m_Deadline = Time.realtimeSinceStartup + kPatience;
        m_Ball = GameObject.Find("Wrecking Ball").transform;
        m_LastLogged = m_Ball.position;
        if (m_IsServer)
        {
            NetworkConnectionError result = Network.InitializeServer(2, m_Port);
            Debug.Log("NetLink: server on port " + m_Port + ": " + result);
            return;
        }
        // The server's simulation moves the ball here.
        m_Ball.rigidbody.isKinematic = true;
        Connect();
    }

    void Connect()
    {
        Debug.Log("NetLink: client connecting to port " + m_Port + ": " + Network.Connect("127.0.0.1", m_Port));
    }

    void OnServerInitialized()
    {
        Debug.Log("NetLink: server listening");
    }

    void OnFailedToConnect(NetworkConnectionError error)
    {
        Debug.Log("NetLink: could not connect: " + error);
        if (m_Retried)
        {
            Application.Quit();
            return;
        }
        m_Retried = true;
        Connect();
    }

    void OnPlayerConnected(NetworkPlayer player)
    {
        Debug.Log("NetLink: player " + player.index + " joined");
        m_Ball.SendMessage("Launch");
    }

    void OnPlayerDisconnected(NetworkPlayer player)
    {
        Debug.Log("NetLink: player " + player.index + " left");
        Application.Quit();
    }

    void OnConnectedToServer()
    {
        Debug.Log("NetLink: connected");
        m_Connected = true;
    }

    void OnDisconnectedFromServer(NetworkDisconnection how)
    {
        Debug.Log("NetLink: disconnected");
        Application.Quit();
    }

    void Update()
    {
        // A networked game runs at about 50 frames a second, so that the other side sees
        // more than the last of its frames.
        Thread.Sleep(20);
        if (Time.realtimeSinceStartup > m_Deadline)
        {
            Debug.Log("NetLink: gave up waiting");
            Application.Quit();
            enabled = false;
            return;
        }
        if (m_IsServer || !m_Connected)
            return;
        Vector3 p = m_Ball.position;
        if ((p - m_LastLogged).magnitude > 0.05f)
        {
            m_LastLogged = p;
            Debug.Log("NetLink: Wrecking Ball at (" + p.x.ToString("0.00") + ", " + p.y.ToString("0.00") + ", " +
                      p.z.ToString("0.00") + ")");
        }
        if (++m_ConnectedFrames == kClientFrames)
        {
            Debug.Log("NetLink: leaving");
            Network.Disconnect(200);
        }
    }
}
