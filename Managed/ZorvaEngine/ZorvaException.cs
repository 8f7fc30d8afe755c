using System;
using System.Runtime.Serialization;

namespace ZorvaEngine
{
    // Raised by the engine when a script asks for something it cannot do.
    [Serializable]
    public class ZorvaException : SystemException
    {
        const int Result = unchecked((int)0x80004003);

        public ZorvaException() : base("A Zorva Runtime error occurred!")
        {
            HResult = Result;
        }

        public ZorvaException(string message) : base(message)
        {
            HResult = Result;
        }

        public ZorvaException(string message, Exception innerException) : base(message, innerException)
        {
            HResult = Result;
        }

        protected ZorvaException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
        }
    }
}
