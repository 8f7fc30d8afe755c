// Writes the seed inputs of the network fuzzers into the folder it is given, made by the
// engine's own writers (the delta state serializer, packed view IDs, the kit's remote-call
// message): for the message-loop fuzzers, series of packets in the form NetworkFuzzWorld.h
// reads ("server-*", "client-*"); for the stream fuzzer, values and their stream ("stream-*").
//   network_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
typedef std::vector<UInt8> Bytes;

Bytes BytesOf(const BitStream& s)
{
    return Bytes(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
}

NetworkViewID Allocated(UInt32 id)
{
    NetworkViewID v;
    v.SetAllocatedID(id);
    return v;
}

// A series of packets: who sent each, its length, its bytes.
struct Series
{
    Bytes bytes;
    void Add(UInt8 who, const Bytes& packet)
    {
        bytes.push_back(who);
        bytes.push_back((UInt8)(packet.size() & 0xFF));
        bytes.push_back((UInt8)(packet.size() >> 8));
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
};

// A transform's state as a view writes it: position, rotation, scale, delta against image.
Bytes State(int id, const NetworkViewID& view, std::vector<UInt8>& image, const Vector3f& position)
{
    BitStream s;
    s.WriteUInt8(ID_TIMESTAMP);
    s.WriteUInt32(1000);
    s.WriteUInt8((UInt8)id);
    view.Write(s);
    std::vector<UInt8> next;
    DeltaStateSerializer serializer;
    serializer.InitDelta(&s, &next, image.data(), (UInt32)image.size(), false);
    Vector3f p = position, scale(1, 1, 1);
    Quaternionf q = Quaternionf::identity;
    serializer.SerializeVector3(p, 0.00001f);
    serializer.SerializeQuaternion(q, 0.0001f);
    serializer.SerializeVector3(scale, 0.00001f);
    next.resize(serializer.GetNewStateSize());
    image.swap(next);
    return BytesOf(s);
}

Bytes Call(const char* name, const BitStream& parameters, bool stamped = true)
{
    BitStream message;
    const NetworkTime time = 500;
    NetworkPeer::WriteRPCMessage(name, &parameters, stamped ? &time : nullptr, message);
    return BytesOf(message);
}

// A script call of the view's method: view ID, mode, then the parameters in declaration order.
BitStream ScriptCall(const NetworkViewID& view, int mode, bool every)
{
    BitStream s;
    view.Write(s);
    s.WriteUInt((UInt32)mode & 7u, 3);
    if ((mode & kRPCTargetMask) == kRPCOnePlayer)
        s.Write0();
    DeltaStateSerializer p;
    p.InitPlain(&s, false);
    SInt32 number = 42;
    if (!every)
    {
        p.SerializeInt(number);
        return s;
    }
    bool flag = true;
    float real = 1.5f;
    std::string text = "hello";
    SInt32 player = 2;
    NetworkViewID id = Allocated(50);
    Vector3f vector(1, 2, 3);
    Quaternionf rotation = Quaternionf::identity;
    SInt32 length = 3;
    UInt8 bytes[3] = {7, 8, 9};
    p.SerializeBool(flag);
    p.SerializeInt(number);
    p.SerializeFloat(real, 0.0f);
    p.SerializeString(text);
    p.SerializeInt(player);
    p.SerializeViewID(id);
    p.SerializeVector3(vector, 0.0f);
    p.SerializeQuaternion(rotation, 0.0f);
    p.SerializeInt(length);
    p.SerializeBytes(bytes, 3);
    return s;
}

BitStream Instantiation(const std::vector<UInt32>& ids)
{
    BitStream s;
    DeltaStateSerializer p;
    p.InitPlain(&s, false);
    SInt32 group = 0;
    p.SerializeInt(group);
    for (SInt32 word : {1, 2, 3, 4})
        p.SerializeInt(word);
    UInt8 component = 255;
    p.SerializeByte(component);
    Vector3f position(0, 1, 0);
    Quaternionf rotation = Quaternionf::identity;
    p.SerializeVector3(position, 0.0f);
    p.SerializeQuaternion(rotation, 0.0f);
    SInt32 count = (SInt32)ids.size();
    p.SerializeInt(count);
    for (UInt32 id : ids)
    {
        NetworkViewID v = Allocated(id);
        p.SerializeViewID(v);
    }
    return s;
}

Bytes Destroy(UInt32 id)
{
    BitStream s;
    Allocated(id).Write(s);
    return Call("__RPCNetworkDestroy", s);
}

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// What the players of a server send: state of their view, calls of every mode, an
// instantiation, a destruction, a batch request, a removal of buffered calls, a departure.
void ServerSeeds(const std::filesystem::path& folder)
{
    std::vector<UInt8> image;
    Series state;
    state.Add(0, State(ID_STATE_INITIAL, Allocated(50), image, Vector3f(1, 2, 3)));
    state.Add(0, State(ID_STATE_UPDATE, Allocated(50), image, Vector3f(1, 2, 4)));
    state.Add(0, State(ID_STATE_UPDATE, Allocated(50), image, Vector3f(2, 2, 4)));
    Write(folder, "server-state", state.bytes);

    Series calls;
    calls.Add(0, Call("Poke", ScriptCall(Allocated(1), kRPCAll | kRPCBuffered, false)));
    calls.Add(0, Call("Every", ScriptCall(Allocated(51), kRPCOthers, true)));
    BitStream relay;
    Allocated(1).Write(relay);
    relay.WriteUInt(kRPCOnePlayer, 3);
    relay.Write1();
    relay.WriteInt32(2);
    relay.WriteInt32(5);
    calls.Add(0, Call("Poke", relay));
    BitStream remove;
    remove.WriteUInt8(ID_REMOVE_RPCS);
    remove.WriteInt32(1);
    NetworkViewID::Unassigned().Write(remove);
    remove.WriteUInt32(0xFFFFFFFFu);
    calls.Add(0, BytesOf(remove));
    Write(folder, "server-calls", calls.bytes);

    Series objects;
    objects.Add(0, Call("__RPCNetworkInstantiate", Instantiation({52})));
    objects.Add(1, Call("__RPCRequestViewIDBatch", BitStream(), false));
    objects.Add(0, Destroy(52));
    objects.Add(0, Destroy(1));
    objects.Add(0, Bytes{ID_DISCONNECTION_NOTIFICATION});
    Write(folder, "server-objects", objects.bytes);
}

// What a client's server sends: state of the server's views, calls, an instantiation with
// the server's IDs, a batch, a destruction, and its departure.
void ClientSeeds(const std::filesystem::path& folder)
{
    std::vector<UInt8> image;
    Series state;
    state.Add(0, State(ID_STATE_INITIAL, Allocated(50), image, Vector3f(1, 2, 3)));
    state.Add(0, State(ID_STATE_UPDATE, Allocated(50), image, Vector3f(3, 2, 3)));
    Write(folder, "client-state", state.bytes);

    Series calls;
    calls.Add(0, Call("Poke", ScriptCall(Allocated(1), kRPCOthers, false)));
    calls.Add(0, Call("Every", ScriptCall(Allocated(150), kRPCAll, true)));
    BitStream batch;
    batch.WriteInt32(5);
    calls.Add(0, Call("__RPCReceiveViewIDBatch", batch, false));
    Write(folder, "client-calls", calls.bytes);

    Series objects;
    objects.Add(0, Call("__RPCNetworkInstantiate", Instantiation({60})));
    objects.Add(0, Destroy(60));
    objects.Add(0, Bytes{ID_CONNECTION_LOST});
    Write(folder, "client-objects", objects.bytes);
}

// Values of every kind and the stream a plain serializer writes for them.
void StreamSeeds(const std::filesystem::path& folder)
{
    BitStream s;
    DeltaStateSerializer p;
    p.InitPlain(&s, false);
    bool flag = true;
    UInt8 byte = 9;
    SInt16 small = -300;
    SInt32 number = 70000;
    float real = 0.25f;
    Vector3f vector(1, -2, 3);
    Quaternionf rotation(0.6f, 0, 0, 0.8f);
    std::string text = "stra\xc3\x9f" "e";
    NetworkViewID id = Allocated(20000);
    UInt8 bytes[5] = {1, 2, 3, 4, 5};
    p.SerializeBool(flag);
    p.SerializeByte(byte);
    p.SerializeShort(small);
    p.SerializeInt(number);
    p.SerializeFloat(real, 0.0f);
    p.SerializeVector3(vector, 0.0f);
    p.SerializeQuaternion(rotation, 0.0f);
    p.SerializeString(text);
    p.SerializeViewID(id);
    p.SerializeBytes(bytes, 5);
    Bytes seed = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    const Bytes stream = BytesOf(s);
    seed.insert(seed.end(), stream.begin(), stream.end());
    Write(folder, "stream-every-kind", seed);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: network_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    ServerSeeds(folder);
    ClientSeeds(folder);
    StreamSeeds(folder);
    return 0;
}
