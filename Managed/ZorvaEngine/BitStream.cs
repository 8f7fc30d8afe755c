namespace ZorvaEngine
{
    // The stream a network view's state is written to and read from, handed to a script's
    // OnSerializeNetworkView: the same calls write on the sender and read on the receiver.
    // It is valid only during that call.
    public sealed partial class BitStream
    {
        // The engine's record, set and cleared by the engine only.
#pragma warning disable 169
        System.IntPtr m_Ptr;
#pragma warning restore 169

        // Floats that moved less than this since the last sent state are not sent again.
        const float kDefaultMaxDelta = 0.00001f;

        public void Serialize(ref bool value)
        {
            Serializeb(ref value);
        }

        // One byte: the character's low eight bits.
        public void Serialize(ref char value)
        {
            byte b = (byte)value;
            Serializec(ref b);
            value = (char)b;
        }

        public void Serialize(ref short value)
        {
            Serializes(ref value);
        }

        public void Serialize(ref int value)
        {
            Serializei(ref value);
        }

        public void Serialize(ref float value)
        {
            Serializef(ref value, kDefaultMaxDelta);
        }

        public void Serialize(ref float value, float maxDelta)
        {
            Serializef(ref value, maxDelta);
        }

        public void Serialize(ref Quaternion value)
        {
            Serializeq(ref value, kDefaultMaxDelta);
        }

        public void Serialize(ref Quaternion value, float maxDelta)
        {
            Serializeq(ref value, maxDelta);
        }

        public void Serialize(ref Vector3 value)
        {
            Serializev(ref value, kDefaultMaxDelta);
        }

        public void Serialize(ref Vector3 value, float maxDelta)
        {
            Serializev(ref value, maxDelta);
        }

        public void Serialize(ref NetworkPlayer value)
        {
            int index = value.index;
            Serializei(ref index);
            value = new NetworkPlayer(index);
        }
    }
}
