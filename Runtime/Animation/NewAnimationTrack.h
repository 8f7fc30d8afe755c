#pragma once
// A track asset: one float curve (a channel) per animated attribute of one class of
// component, in stored order. Loaded and unloaded like any other asset; nothing in playback
// reads it.
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/BaseAnimationTrack.h"

class NewAnimationTrack : public BaseAnimationTrack
{
    DECLARE_OBJECT_CLASS(NewAnimationTrack, BaseAnimationTrack, 118)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct Channel
    {
        int byteOffset = 0; // stored and loaded; nothing reads it
        AnimationCurve<float> curve;
        std::string attributeName;
        DECLARE_SERIALIZE(Channel)
    };
    typedef std::vector<Channel> Channels;

    NewAnimationTrack() = default;

    // The attribute name of every channel, in channel order (duplicates kept).
    std::vector<std::string> GetAttributeNames() const;

    const Channels& GetChannels() const { return m_Curves; }
    Channels& GetChannels() { return m_Curves; }
    int GetAnimatedClassID() const { return m_ClassID; }
    void SetAnimatedClassID(int classID) { m_ClassID = classID; }

private:
    Channels m_Curves;
    int m_ClassID = 0;
};
