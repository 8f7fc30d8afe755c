#pragma once
// Operations on game objects that span the whole scene.
struct MessagePayload;
class MessageIdentifier;

// Sends the message to the components of every active game object, in ascending
// instance-ID order. The receivers are chosen before the first message goes out: game
// objects created by a receiver get nothing, and one destroyed or deactivated by an earlier
// receiver is passed over.
void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload);
