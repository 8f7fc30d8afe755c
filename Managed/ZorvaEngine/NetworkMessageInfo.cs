using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // Details of a network message: when it was sent, by whom, for which view. The engine
    // fills the fields when it hands a message to a script.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkMessageInfo
    {
        double m_TimeStamp;
        NetworkPlayer m_Sender;
        NetworkViewID m_ViewID;

        // Seconds on the network clock; -1 for state a view is about to send.
        public double timestamp { get { return m_TimeStamp; } }
        public NetworkPlayer sender { get { return m_Sender; } }
        public NetworkView networkView
        {
            get
            {
                if (m_ViewID == NetworkViewID.unassigned)
                    return null;
                return NetworkView.Find(m_ViewID);
            }
        }
    }
}
