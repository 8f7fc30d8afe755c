#pragma once
// The abstract base of the animation track assets: named assets holding float curves for
// the attributes of one class of component. Playback never reads tracks; a clip takes a
// track's channels over as its own curves (AnimationClip::AddTrackCurves).
#include "Runtime/BaseClasses/NamedObject.h"

class BaseAnimationTrack : public NamedObject
{
    DECLARE_OBJECT_CLASS(BaseAnimationTrack, NamedObject, 110)
public:
    BaseAnimationTrack() = default;
};
