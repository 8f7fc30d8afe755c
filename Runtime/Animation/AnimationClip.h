#pragma once
// The asset holding the keyframe curves of one animation: rotation, position and scale
// curves of the transforms of a hierarchy, named by relative path, and float curves of any
// other animatable property, named by path, class ID, script and attribute.
//
// Playback reads a clip without changing its keys. The clip keeps the list of animation
// states that play it and tells them whenever its curves change or it is destroyed. Main
// thread only.
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/IntrusiveList.h"

class MonoScript;
class NewAnimationTrack;

class AnimationClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(AnimationClip, NamedObject, 74)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct QuaternionCurve
    {
        std::string path;
        AnimationCurve<Quaternionf> curve;
        DECLARE_SERIALIZE(QuaternionCurve)
    };
    struct Vector3Curve
    {
        std::string path;
        AnimationCurve<Vector3f> curve;
        DECLARE_SERIALIZE(Vector3Curve)
    };
    struct FloatCurve
    {
        std::string path;
        std::string attribute;
        // Stored data without a class ID reads as 0 (no class).
        int classID = 0;
        PPtr<MonoScript> script; // the script class when classID is a script behaviour's
        AnimationCurve<float> curve;
        DECLARE_SERIALIZE(FloatCurve)
    };
    typedef std::vector<QuaternionCurve> QuaternionCurves;
    typedef std::vector<Vector3Curve> Vector3Curves;
    typedef std::vector<FloatCurve> FloatCurves;

    AnimationClip();
    ~AnimationClip() override;

    void OnAfterLoad(int mode) override;

    // Sets, merges or (with a null curve) removes one curve. For the transform's
    // m_LocalRotation, m_LocalPosition and m_LocalScale the attribute's last character names
    // the component that the float curve is merged into.
    void SetCurve(const std::string& path, int classID, PPtr<MonoScript> script, const std::string& attribute,
                  const AnimationCurve<float>* curve);
    // Curves are never handed back one by one: always null.
    AnimationCurve<float>* GetCurve(const std::string& path, int classID, const std::string& attribute);
    void ClearCurves();
    void EnsureQuaternionContinuity();
    // Every channel of the track through SetCurve under the given class ID and path.
    void AddTrackCurves(const NewAnimationTrack& track, int classID, const std::string& path);

    // (earliest key time, latest key time) over every curve; (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;
    // The same, but a side on which some curve does not clamp is infinite.
    std::pair<float, float> GetClampedRange() const;

    // Keeps the frames between the two (at m_SampleRate) in every curve, optionally with a
    // key one frame after the last repeating the first. For fresh copies: no notification.
    void Crop(int firstFrame, int lastFrame, bool addLoopFrame);

    // Append without looking for a record of the same path; no notification.
    void AddRotationCurve(const AnimationCurve<Quaternionf>& curve, const std::string& path);
    void AddPositionCurve(const AnimationCurve<Vector3f>& curve, const std::string& path);
    void AddScaleCurve(const AnimationCurve<Vector3f>& curve, const std::string& path);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    const QuaternionCurves& GetRotationCurves() const { return m_RotationCurves; }
    const Vector3Curves& GetPositionCurves() const { return m_PositionCurves; }
    const Vector3Curves& GetScaleCurves() const { return m_ScaleCurves; }
    const FloatCurves& GetFloatCurves() const { return m_FloatCurves; }

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }

    // The states playing this clip; each state owns its node and links it in at the front.
    IntrusiveList& GetAnimationStateList() { return m_AnimationStates; }

private:
    void NotifyCurvesChanged();
    void SetTransformCurve(int list, const std::string& path, const std::string& attribute,
                           const AnimationCurve<float>* curve);

    IntrusiveList m_AnimationStates;
    float m_SampleRate;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
};
