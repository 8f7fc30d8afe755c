namespace ZorvaEngine
{
    // Details of a network message: when it was sent, by whom, for which view. The engine
    // fills the fields when it hands a message to a script.
    public struct NetworkMessageInfo
    {
        double m_TimeStamp;
        int m_Sender;
        int m_ViewID;

        internal NetworkMessageInfo(double timeStamp, int sender, int viewID)
        {
            m_TimeStamp = timeStamp;
            m_Sender = sender;
            m_ViewID = viewID;
        }

        public double timestamp { get { return m_TimeStamp; } }
        public int sender { get { return m_Sender; } }
        public int networkViewID { get { return m_ViewID; } }
    }
}
