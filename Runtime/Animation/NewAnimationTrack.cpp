/*
 * Stores and loads a track asset and lists its attribute names. The track's Transfer hands over
 * the whole channel list, and the traits below pass each element on to the channel's own Transfer.
 */
#include "Runtime/Animation/NewAnimationTrack.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// The smallest stored channel: the offset, an empty curve and an empty name.
template <> struct SerializeTraits<NewAnimationTrack::Channel>
{
    static const char* GetTypeString(const NewAnimationTrack::Channel* = nullptr) { return "Channel"; }
    // A channel owns a curve and a string, so its memory can't be copied as one raw block.
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4 + 12 + 4;
    template <class TransferFunction> static void Transfer(NewAnimationTrack::Channel& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

IMPLEMENT_CLASS(NewAnimationTrack)
IMPLEMENT_OBJECT_SERIALIZE(NewAnimationTrack)

std::vector<std::string> NewAnimationTrack::GetAttributeNames() const
{
    std::vector<std::string> names;
    names.reserve(m_Curves.size());
    for (const Channel& channel : m_Curves)
        names.push_back(channel.attributeName);
    return names;
}

template <class TransferFunction> void NewAnimationTrack::Channel::Transfer(TransferFunction& transfer)
{
    // Order and name strings belong to the stored form: changing either can make existing assets
    // unreadable.
    transfer.Transfer(byteOffset, "byteOffset");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(attributeName, "attributeName");
}

template <class TransferFunction> void NewAnimationTrack::Transfer(TransferFunction& transfer)
{
    // The base class's fields come first, ahead of the track's own.
    Super::Transfer(transfer);
    transfer.Transfer(m_Curves, "m_Curves");
    transfer.Transfer(m_ClassID, "m_ClassID");
}
