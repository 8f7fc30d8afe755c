using System.Globalization;
using ZorvaEngine;

// A network view that observes this script: the server writes one value of every kind the
// state stream carries, the client reads them back and reports them once, with where the
// mover was when the first state arrived.
public class NetSync : MonoBehaviour
{
    public static bool Received;
    // The frame whose network update read the first state; -1 before.
    public static int ReceivedInFrame = -1;

    bool m_Flag;
    char m_Letter;
    short m_Short;
    int m_Int;
    float m_Float;
    Vector3 m_Vector;
    Quaternion m_Rotation = Quaternion.identity;
    string m_Text = "";
    NetworkPlayer m_Player = new NetworkPlayer(-1);
    bool m_Wrote;
    string m_Pending;

    void Awake()
    {
        networkView.observed = this;
    }

    void OnServerInitialized()
    {
        m_Flag = true;
        m_Letter = 'Z';
        m_Short = -1234;
        m_Int = 123456789;
        m_Float = 2.5f;
        m_Vector = new Vector3(1, -2, 3.5f);
        m_Rotation = new Quaternion(0, 0.6f, 0, 0.8f);
        m_Text = "gr\u00fc\u00dfe";
        m_Player = Network.player;
    }

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
        stream.Serialize(ref m_Flag);
        stream.Serialize(ref m_Letter);
        stream.Serialize(ref m_Short);
        stream.Serialize(ref m_Int);
        stream.Serialize(ref m_Float);
        stream.Serialize(ref m_Vector);
        stream.Serialize(ref m_Rotation);
        stream.Serialize(ref m_Text);
        stream.Serialize(ref m_Player);
        if (stream.isWriting && !m_Wrote)
        {
            m_Wrote = true;
            m_Pending = ("NetSync wrote, reading " + stream.isReading + ", sender " + info.sender + ", time " +
                      info.timestamp.ToString(CultureInfo.InvariantCulture));
        }
        if (stream.isReading && !Received)
        {
            Received = true;
            ReceivedInFrame = Time.frameCount;
            // The mover's state goes out before this view's in every state pass, on the same
            // ordered channel: the move the server made as the client arrived came with the
            // first pass when the mover is there already.
            Vector3 mover = GameObject.Find("Mover").transform.position;
            m_Pending = "NetSync first state with the mover " +
                        ((mover - NetPeer.kTarget).magnitude < 0.0001f ? "moved" : "where it was") + "\n";
            m_Pending += ("NetSync read " + m_Flag + " " + m_Letter + " " + m_Short + " " + m_Int + " " +
                      m_Float.ToString(CultureInfo.InvariantCulture) + " " + m_Vector.x.ToString(CultureInfo.InvariantCulture) +
                      "/" + m_Vector.y.ToString(CultureInfo.InvariantCulture) + "/" +
                      m_Vector.z.ToString(CultureInfo.InvariantCulture) + " " +
                      m_Rotation.y.ToString(CultureInfo.InvariantCulture) + "/" +
                      m_Rotation.w.ToString(CultureInfo.InvariantCulture) + " " + m_Text + " " + m_Player +
                      ", writing " + stream.isWriting + ", sender " + info.sender + ", view " +
                      (info.networkView == networkView));
        }
    }

    // The log lines wait for the next frame: their cost must not hold up the state pass that
    // carries the other views' state (see NetPeer).
    void Update()
    {
        if (m_Pending == null)
            return;
        foreach (string line in m_Pending.Split('\n'))
            Debug.Log(line);
        m_Pending = null;
    }
}
