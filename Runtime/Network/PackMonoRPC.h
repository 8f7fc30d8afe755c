#pragma once
// Script remote procedure calls: the arguments of a call checked against the target
// method's declaration and packed into a bit stream, and an arriving call unpacked and
// invoked. Sender and receiver both follow the method's declaration: the stream carries no
// type tags and no count.
#include "External/NetworkKit/NetworkTypes.h"
#include "Runtime/Mono/MonoIncludes.h"

class BitStream;
class DeltaStateSerializer;
class GameObject;
class Transform;
class MonoBehaviour;
class Object;
class NetworkView;
struct NetworkMessageInfo;
struct NetworkViewID;

bool PackRPCParameters(GameObject& gameObject, const char* name, BitStream& stream, MonoArray* arguments,
                       NetworkView* view);
// 1 found, 0 not in this script, -1 an error (reported).
int FindRPCMethod(Object* script, const char* name, MonoMethod*& method, NetworkView* view);
bool PackParameters(MonoMethod* method, BitStream& stream, MonoArray* arguments, NetworkView* view, bool write);
void InvokeRPC(GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
               const NetworkViewID& viewID, NetworkTime timestamp, NetworkView* view);
bool UnpackAndInvoke(MonoBehaviour& script, MonoMethod* method, BitStream& stream, const SystemAddress& sender,
                     const NetworkViewID& viewID, NetworkTime timestamp, NetworkView* view);

// A script's OnSerializeNetworkView with a managed BitStream over the serializer, valid only
// during the call; nothing happens unless the script's game object is active and the script
// has an instance and the method. False when it was not called or threw (logged).
bool InvokeSerializeNetworkView(MonoBehaviour& script, DeltaStateSerializer& serializer,
                                const NetworkMessageInfo& info);
// OnNetworkInstantiate of every script of the transform's game object, then its children's,
// depth first.
void SendNetworkInstantiateMessage(Transform& transform, NetworkTime timestamp, const SystemAddress& sender);
