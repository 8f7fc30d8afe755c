using System;
using System.Globalization;
using ZorvaEngine;
using Object = ZorvaEngine.Object;

// Probes of the network calls as game scripts make them.
public static class NetworkProbe
{
    static string F(double v)
    {
        return v.ToString("0.###", CultureInfo.InvariantCulture);
    }

    // The manager as a server sees itself.
    public static string Server(int port)
    {
        NetworkConnectionError result = Network.InitializeServer(4, port);
        return result + " " + Network.peerType + " " + Network.isServer + " " + Network.isClient + " player " +
               Network.player + " connections " + Network.connections.Length + " local port " +
               (Network.player.port == port);
    }

    public static string PeerType()
    {
        return Network.peerType + " " + Network.isServer;
    }

    public static string ConnectTo(string[] hosts, int port)
    {
        return Network.Connect(hosts, port).ToString();
    }

    public static string ConnectToOne(string host, int port)
    {
        return Network.Connect(host, port).ToString();
    }

    public static string Disconnect()
    {
        Network.Disconnect();
        return Network.peerType.ToString();
    }

    // Settings read back after they are set.
    public static string Settings()
    {
        Network.sendRate = 30;
        Network.maxConnections = 7;
        Network.minimumAllocatableViewIDs = 42;
        Network.isMessageQueueRunning = false;
        string paused = Network.isMessageQueueRunning.ToString();
        Network.isMessageQueueRunning = true;
        Network.incomingPassword = "sesame";
        string password = Network.incomingPassword;
        Network.incomingPassword = "";
        return F(Network.sendRate) + " " + Network.maxConnections + " " + Network.minimumAllocatableViewIDs + " " +
               paused + " " + Network.isMessageQueueRunning + " " + password + " [" + Network.incomingPassword + "]";
    }

    // Unknown players: no address, no port, no ping.
    public static string Strangers()
    {
        NetworkPlayer nobody = new NetworkPlayer(9);
        return "[" + nobody.ipAddress + "] " + nobody.port + " " + Network.GetLastPing(nobody) + " " +
               Network.GetAveragePing(nobody) + " time " + (Network.time > 0) + " public " +
               Network.HavePublicAddress();
    }

    public static string ViewID(NetworkViewID id)
    {
        return id + " | unassigned " + (id == NetworkViewID.unassigned) + " " + id.Equals(NetworkViewID.unassigned) +
               " mine " + id.isMine + " owner " + id.owner;
    }

    public static NetworkViewID Allocate()
    {
        return Network.AllocateViewID();
    }

    // The view calls: group, observed, mode, view ID and finding the view by it.
    public static string View(NetworkView view, NetworkViewID id)
    {
        view.group = 3;
        view.group = 32;
        int group = view.group;
        Component before = view.observed;
        view.observed = null;
        Component cleared = view.observed;
        view.observed = view.transform;
        view.stateSynchronization = NetworkStateSynchronization.Off;
        NetworkStateSynchronization off = view.stateSynchronization;
        view.stateSynchronization = NetworkStateSynchronization.Unreliable;
        view.viewID = id;
        return group + " " + (before == view.transform) + " " + (cleared == null) + " " +
               (view.observed == view.transform) + " " + off + " " + view.stateSynchronization + " " + view.viewID +
               " found " + (NetworkView.Find(id) == view) + " owner " + view.owner + " mine " + view.isMine;
    }

    public static string Find(NetworkViewID id)
    {
        return NetworkView.Find(id) == null ? "null" : "found";
    }

    public static void Call(NetworkView view, string name, int mode, int value)
    {
        view.RPC(name, (RPCMode)mode, value);
    }

    public static void SetSending(int group, bool enabled)
    {
        Network.SetSendingEnabled(group, enabled);
    }

    public static void RemoveCalls(NetworkViewID id)
    {
        Network.RemoveRPCs(id);
    }

    public static string Spawn(GameObject prefab, Vector3 position)
    {
        try
        {
            Object made = Network.Instantiate(prefab, position, Quaternion.identity, 0);
            GameObject clone = made as GameObject;
            if (clone == null)
                return "null";
            Spawned heard = clone.GetComponent(typeof(Spawned)) as Spawned;
            return clone.transform.position.x + " " + heard.heard + " view " + clone.networkView.viewID + " prefab " +
                   ((Spawned)prefab.GetComponent(typeof(Spawned))).heard;
        }
        catch (Exception e)
        {
            return e.GetType().Name;
        }
    }

    static Ping s_Ping;

    public static string StartPing(string address)
    {
        s_Ping = new Ping(address);
        return s_Ping.ip + " " + s_Ping.time + " " + s_Ping.isDone;
    }

    public static string PingState()
    {
        return s_Ping.isDone + " " + (s_Ping.time >= -1);
    }

    public static string DestroyPing()
    {
        s_Ping.DestroyPing();
        string after = s_Ping.isDone + " " + s_Ping.time + " [" + s_Ping.ip + "]";
        s_Ping.DestroyPing();
        return after;
    }
}

// Listens for its network instantiation.
public class Spawned : MonoBehaviour
{
    public string heard = "none";

    // The game objects whose scripts heard of their instantiation, in the order they did.
    public static string order = "";

    void OnNetworkInstantiate(NetworkMessageInfo info)
    {
        heard = (heard == "none" ? "" : heard + ",") + "sender " + info.sender + " stamped " + (info.timestamp > 0);
        order += (order.Length > 0 ? "," : "") + gameObject.name;
    }

    public static string TakeOrder()
    {
        string taken = order;
        order = "";
        return taken;
    }
}

// Destroys its game object, or its root, from the callback a test arms, once.
public class SpawnDoomed : MonoBehaviour
{
    static string s_At = "";
    static bool s_Root;

    public static void Arm(string callback, bool root)
    {
        s_At = callback;
        s_Root = root;
    }

    void Awake() { At("Awake"); }
    void OnEnable() { At("OnEnable"); }
    void OnNetworkInstantiate(NetworkMessageInfo info) { At("OnNetworkInstantiate"); }

    void At(string callback)
    {
        if (callback != s_At)
            return;
        s_At = "";
        Object.DestroyImmediate(s_Root ? transform.root.gameObject : gameObject);
    }
}

// A network view observing this script carries one value of every kind the stream has.
public class StateCarrier : MonoBehaviour
{
    public static BitStream Kept;
    public bool flag;
    public char letter;
    public short small;
    public int number;
    public float real;
    public Vector3 vector;
    public Quaternion rotation = Quaternion.identity;
    public string text = "";
    public NetworkPlayer player = new NetworkPlayer(-1);
    public string seen = "";
    public bool throwing;
    public bool destroying;
    // Destroys its game object before it reads or writes anything, then goes on.
    public bool destroyingFirst;
    // Throws once it has destroyed its game object.
    public bool throwingAfterDestroying;
    public bool calling;
    public int poked;

    [RPC]
    void Poke(int value)
    {
        poked += value;
    }

    // A call with a parameter of every kind a remote call carries (the network fuzzers send it).
    [RPC]
    void Every(bool f, int n, float r, string t, NetworkPlayer p, NetworkViewID id, Vector3 v, Quaternion q,
               byte[] bytes, NetworkMessageInfo info)
    {
        flag = f;
        number = n;
        real = r;
        text = t;
        player = p;
        vector = v;
        rotation = q;
        poked += bytes.Length;
    }

    public string Poked()
    {
        return poked.ToString();
    }

    public void Fill()
    {
        flag = true;
        letter = 'Q';
        small = -300;
        number = -70000;
        real = 1.25f;
        vector = new Vector3(1, 2, -3);
        rotation = new Quaternion(0.6f, 0, 0, 0.8f);
        text = "stra\u00dfe";
        player = new NetworkPlayer(3);
    }

    public void Clear()
    {
        flag = false;
        letter = '\0';
        small = 0;
        number = 0;
        real = 0;
        vector = Vector3.zero;
        rotation = Quaternion.identity;
        text = "";
        player = new NetworkPlayer(-1);
    }

    public string Values()
    {
        return flag + " " + letter + " " + small + " " + number + " " +
               real.ToString(CultureInfo.InvariantCulture) + " " + vector.x + "/" + vector.y + "/" + vector.z + " " +
               rotation.x.ToString(CultureInfo.InvariantCulture) + "/" +
               rotation.w.ToString(CultureInfo.InvariantCulture) + " " + text + " " + player;
    }

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
        Kept = stream;
        seen = (stream.isReading ? "reading" : "writing") + " " + stream.isWriting + " sender " + info.sender +
               " time " + info.timestamp.ToString(CultureInfo.InvariantCulture) + " view " +
               (info.networkView == networkView);
        if (throwing)
            throw new InvalidOperationException("refused");
        if (destroyingFirst)
            Object.DestroyImmediate(gameObject);
        stream.Serialize(ref flag);
        // A call sent between two reads or writes of the same stream.
        if (calling)
            networkView.RPC("Poke", RPCMode.AllBuffered, 7);
        stream.Serialize(ref letter);
        stream.Serialize(ref small);
        stream.Serialize(ref number);
        stream.Serialize(ref real, 0.01f);
        stream.Serialize(ref vector);
        stream.Serialize(ref rotation);
        stream.Serialize(ref text);
        stream.Serialize(ref player);
        if (destroying)
            Object.DestroyImmediate(gameObject);
        if (throwingAfterDestroying)
            throw new InvalidOperationException("thrown after destroying");
    }

    // A stream kept past its call is dead.
    public static string UseKept()
    {
        try
        {
            int n = 0;
            Kept.Serialize(ref n);
            return "used";
        }
        catch (NullReferenceException)
        {
            return "NullReferenceException";
        }
    }
}

// Hears the remote call of the tests.
// Destroys its own game object from inside a remote call; every script it runs on counts.
public class Doomed : MonoBehaviour
{
    public static int calls;

    [RPC]
    void Doom(int value)
    {
        calls++;
        Object.DestroyImmediate(gameObject);
    }

    public static string Calls()
    {
        return calls.ToString();
    }
}

public class Receiver : MonoBehaviour
{
    public string heard = "";

    [RPC]
    void Hear(int value, NetworkMessageInfo info)
    {
        heard = value + " from " + info.sender;
    }
}
