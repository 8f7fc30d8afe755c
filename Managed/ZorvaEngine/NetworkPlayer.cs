namespace ZorvaEngine
{
    // A player of a networked game, as the network layer numbers it.
    public struct NetworkPlayer
    {
        int m_Index;

        public NetworkPlayer(int index)
        {
            m_Index = index;
        }

        public int index { get { return m_Index; } }
    }
}
