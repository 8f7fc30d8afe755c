using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // A player of a networked game, as the network layer numbers it: 0 is the server, -1 no
    // player.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct NetworkPlayer
    {
        int m_Index;

        public NetworkPlayer(int index)
        {
            m_Index = index;
        }

        public int index { get { return m_Index; } }

        // Empty text and port 0 for an index that names no connected player.
        public string ipAddress
        {
            get { return m_Index == Internal_GetPlayerIndex() ? Internal_GetLocalIP() : Internal_GetIPAddress(m_Index); }
        }

        public int port
        {
            get { return m_Index == Internal_GetPlayerIndex() ? Internal_GetLocalPort() : Internal_GetPort(m_Index); }
        }

        // This peer as the outside sees it.
        public string externalIP { get { return Internal_GetExternalIP(); } }
        public int externalPort { get { return Internal_GetExternalPort(); } }

        public static bool operator ==(NetworkPlayer lhs, NetworkPlayer rhs)
        {
            return lhs.m_Index == rhs.m_Index;
        }

        public static bool operator !=(NetworkPlayer lhs, NetworkPlayer rhs)
        {
            return lhs.m_Index != rhs.m_Index;
        }

        public override bool Equals(object other)
        {
            return other is NetworkPlayer && ((NetworkPlayer)other).m_Index == m_Index;
        }

        public override int GetHashCode()
        {
            return m_Index.GetHashCode();
        }

        public override string ToString()
        {
            return m_Index.ToString();
        }
    }

    // The identity of a network view on every machine: level prefix, ID, type (1 a scene
    // view, 0 an allocated one); (0, 0, 0) is unassigned.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct NetworkViewID
    {
        int m_LevelPrefix;
        int m_ID;
        int m_Type;

        public bool isMine { get { return Internal_IsMine(this); } }

        public NetworkPlayer owner
        {
            get
            {
                NetworkPlayer player;
                Internal_GetOwner(this, out player);
                return player;
            }
        }

        public static bool operator ==(NetworkViewID lhs, NetworkViewID rhs)
        {
            return Internal_Compare(lhs, rhs);
        }

        public static bool operator !=(NetworkViewID lhs, NetworkViewID rhs)
        {
            return !Internal_Compare(lhs, rhs);
        }

        public override bool Equals(object other)
        {
            return other is NetworkViewID && Internal_Compare(this, (NetworkViewID)other);
        }

        public override int GetHashCode()
        {
            return m_ID ^ (m_LevelPrefix << 16) ^ (m_Type << 30);
        }

        public override string ToString()
        {
            return Internal_GetString(this);
        }
    }
}
