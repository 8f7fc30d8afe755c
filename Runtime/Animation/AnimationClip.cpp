/*
 * Edits, loads, crops and stores the curves of an animation, kept as four lists of records:
 * rotation, position, scale and single float properties. SetCurve sends a float curve either into
 * one component of a transform record or into the float list, chosen by class ID and attribute
 * prefix. Loading repairs the stored keys first and only then tells the playing states, so they
 * never start from damaged ones. The setters, ClearCurves and the quaternion pass follow the same
 * order: change the lists, notify the states, mark the object dirty. Whole-clip passes go through
 * ForEachCurve, so the four lists are treated alike.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/NewAnimationTrack.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

// The smallest stored record: empty strings, an empty curve (count and two modes), and for a
// float curve the class ID and the script reference. Bounds stored record counts.
template <> struct SerializeTraits<AnimationClip::QuaternionCurve>
{
    static const char* GetTypeString(const AnimationClip::QuaternionCurve* = nullptr) { return "QuaternionCurve"; }
    // A record owns a string and a key vector, so an array of records must be transferred field by
    // field and not as one block of memory.
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 12 + 4;
    template <class TransferFunction>
    static void Transfer(AnimationClip::QuaternionCurve& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <> struct SerializeTraits<AnimationClip::Vector3Curve>
{
    static const char* GetTypeString(const AnimationClip::Vector3Curve* = nullptr) { return "Vector3Curve"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 12 + 4;
    template <class TransferFunction> static void Transfer(AnimationClip::Vector3Curve& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <> struct SerializeTraits<AnimationClip::FloatCurve>
{
    static const char* GetTypeString(const AnimationClip::FloatCurve* = nullptr) { return "FloatCurve"; }
    static constexpr bool kIsContinousMemory = false;
    // Curve 12, attribute 4, path 4, class ID 4 and script reference 8 make 32 bytes. A field
    // added to FloatCurve::Transfer must be added here too.
    static constexpr int kMinByteSize = 12 + 4 + 4 + 4 + 8;
    template <class TransferFunction> static void Transfer(AnimationClip::FloatCurve& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

IMPLEMENT_CLASS(AnimationClip)
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)

namespace
{
const char* const kClipSource = "Runtime/Animation/AnimationClip";

// The values index kTransformPrefixes and the removal messages, and SetCurve loops from the first
// to the last, so the order of all three must stay the same.
enum TransformList
{
    kRotationList,
    kPositionList,
    kScaleList,
};

const char* const kTransformPrefixes[] = {"m_LocalRotation", "m_LocalPosition", "m_LocalScale"};

// The component a transform attribute's last character names; -1 when it names none.
int TransformComponent(int list, const std::string& attribute)
{
    // back() needs a non-empty string; SetCurve guarantees that by matching a prefix first. Only
    // the last character counts: "m_LocalRotation.y" gives 1, while plain "m_LocalRotation" ends
    // in n and gives -1. A w is accepted for rotations alone, since positions and scales have
    // three components.
    switch (attribute.back())
    {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    case 'w':
        return list == kRotationList ? 3 : -1;
    default:
        return -1;
    }
}

// Linear search that returns the first match. The pointer is good only until the vector next grows
// or loses a record.
template <class Record> Record* FindRecordByPath(std::vector<Record>& records, const std::string& path)
{
    for (Record& record : records)
        if (record.path == path)
            return &record;
    return nullptr;
}

// Merges a float curve into one component of the path's record, appending the record (with
// the float curve's infinity modes) when the path has none. False when the attribute names
// no component; the appended record stays, without keys.
template <class T>
bool MergeIntoTransformRecord(std::vector<T>& records, int list, const std::string& path,
                              const std::string& attribute, const AnimationCurve<float>& curve)
{
    auto* record = FindRecordByPath(records, path);
    if (record == nullptr)
    {
        // The new record is the last element, and its address is taken after the append because
        // growth may move the elements.
        records.emplace_back();
        record = &records.back();
        record->path = path;
        // Only a new record takes its modes here. When x creates the record and y is merged later,
        // y's modes do not pass through these lines.
        record->curve.SetPreInfinity(curve.GetPreInfinity());
        record->curve.SetPostInfinity(curve.GetPostInfinity());
        record->curve.InvalidateCache();
    }
    const int component = TransformComponent(list, attribute);
    if (component < 0)
        return false;
    MergeComponentCurve(curve, component, record->curve);
    return true;
}

// Removes the first record of the path only. A false result lets the caller skip the notification
// and the dirty mark, as nothing changed.
template <class T> bool EraseRecordByPath(std::vector<T>& records, const std::string& path)
{
    for (auto it = records.begin(); it != records.end(); ++it)
    {
        if (it->path == path)
        {
            // Erasing invalidates the iterator, so the loop must be left at once.
            records.erase(it);
            return true;
        }
    }
    return false;
}

// start takes a lower or unordered first time; end a higher or unordered last time.
void WidenRange(std::pair<float, float>& range, const std::pair<float, float>& curveRange)
{
    // The comparisons are negated so that a NaN time, which compares false, is taken and not
    // ignored. For a range of (0, 2) and a curve of (1, 3), the start stays 0 and the end becomes
    // 3. A curve without keys reports (+infinity, -infinity) and leaves the range as it was.
    if (!(curveRange.first > range.first))
        range.first = curveRange.first;
    if (!(range.second > curveRange.second))
        range.second = curveRange.second;
}

// Every curve of the clip, in the order rotation, position, scale, float.
template <class Clip, class Visit> void ForEachCurve(Clip& clip, Visit visit)
{
    // Clip may be const or not, which picks the matching getters. The visitor must accept several
    // curve types, hence the generic lambdas at the callers, and it is passed by value, so results
    // have to be captured by reference.
    for (auto& record : clip.GetRotationCurves())
        visit(record.curve);
    for (auto& record : clip.GetPositionCurves())
        visit(record.curve);
    for (auto& record : clip.GetScaleCurves())
        visit(record.curve);
    for (auto& record : clip.GetFloatCurves())
        visit(record.curve);
}
} // namespace

namespace
{
// What was wrong with the curves of one clip as stored.
struct CurveDamage
{
    int droppedKeys = 0;
    // Counts components, not keys: one position key whose incoming slope is NaN in x, y and z adds
    // 3.
    int clearedSlopes = 0;
    int unsortedCurves = 0;
    int unknownModes = 0;

    // The counts never go below zero, so the sum is zero only when nothing was damaged.
    bool Any() const { return droppedKeys + clearedSlopes + unsortedCurves + unknownModes != 0; }
};

// One bad component is enough to reject the whole value, so a rotation key with a NaN in w alone
// is dropped entirely.
template <class T> bool IsFiniteValue(const T& value)
{
    for (int i = 0; i < CurveValueTraits<T>::kComponents; i++)
        if (!std::isfinite(CurveValueTraits<T>::Component(value, i)))
            return false;
    return true;
}

// Returns how many components were set to zero; the finite ones keep their values, so a slope can
// lose its x and still keep y and z.
template <class T> int ClearNonFiniteComponents(T& value)
{
    int cleared = 0;
    for (int i = 0; i < CurveValueTraits<T>::kComponents; i++)
    {
        float& component = CurveValueTraits<T>::Component(value, i);
        if (!std::isfinite(component))
        {
            component = 0.0f;
            cleared++;
        }
    }
    return cleared;
}

// Keys are read as stored, neither checked nor sorted. A key whose time or value is not a
// finite number would play as NaN poses and fields (and spread into physics and rendering),
// one with such a slope would do so between keys, keys out of time order break the segment
// search, and an unknown infinity mode is never cached. Makes the curve safe to play: such
// keys go, such slopes become flat, keys are sorted (stable, so equal times keep their
// order) and an unknown mode becomes the loop it already played as.
template <class T> void RepairStoredCurve(AnimationCurve<T>& curve, CurveDamage& damage)
{
    typedef typename AnimationCurve<T>::Key Key;
    typename AnimationCurve<T>::Keys& keys = curve.GetKeys();
    const size_t stored = keys.size();
    // Removal comes before sorting: a NaN time has no place in the order, and the comparison used
    // below would not be a valid one for the sort. remove_if keeps the surviving keys in their
    // stored sequence.
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const Key& key) { return !std::isfinite(key.time) || !IsFiniteValue(key.value); }),
               keys.end());
    damage.droppedKeys += (int)(stored - keys.size());
    for (Key& key : keys)
        damage.clearedSlopes += ClearNonFiniteComponents(key.inSlope) + ClearNonFiniteComponents(key.outSlope);
    const auto earlier = [](const Key& a, const Key& b) { return a.time < b.time; };
    // Equal times count as sorted here, so two keys at one time are neither reordered nor
    // reported.
    if (!std::is_sorted(keys.begin(), keys.end(), earlier))
    {
        std::stable_sort(keys.begin(), keys.end(), earlier);
        damage.unsortedCurves++;
    }
    // Both ends are checked separately, so a curve with two unknown modes adds 2 to the count.
    for (bool pre : {true, false})
    {
        const int mode = pre ? curve.GetPreInfinity() : curve.GetPostInfinity();
        if (mode == kInternalPingPong || mode == kInternalRepeat || mode == kInternalClamp)
            continue;
        damage.unknownModes++;
        if (pre)
            curve.SetPreInfinity(kInternalRepeat);
        else
            curve.SetPostInfinity(kInternalRepeat);
    }
    // The keys were edited directly through the reference, so a segment cached earlier could
    // describe keys that have gone or moved.
    curve.InvalidateCache();
}

std::string DescribeCurveDamage(const CurveDamage& damage)
{
    std::string parts;
    // Zero counts are left out and the separator is written only before later parts. With 2
    // dropped keys and 1 unsorted curve the text has two parts joined by one semicolon.
    const auto add = [&parts](int count, const char* what) {
        if (count != 0)
            parts += (parts.empty() ? "" : "; ") + std::to_string(count) + what;
    };
    add(damage.droppedKeys, " key(s) whose time or value is not a finite number were dropped");
    add(damage.clearedSlopes, " slope(s) that were not finite numbers were made flat");
    add(damage.unsortedCurves, " curve(s) with keys out of time order were sorted");
    add(damage.unknownModes, " infinity mode(s) other than ping-pong, loop or clamp now loop");
    return parts;
}
} // namespace

AnimationClip::AnimationClip() : m_SampleRate(60.0f)
{
}

AnimationClip::~AnimationClip()
{
    // The states drop their pointer to this clip before any curve memory goes.
    AnimationState::OnClipChanged(nullptr, m_AnimationStates);
    m_AnimationStates.Clear();
}

void AnimationClip::NotifyCurvesChanged()
{
    AnimationState::OnClipChanged(this, m_AnimationStates);
}

void AnimationClip::OnAfterLoad(int)
{
    CurveDamage damage;
    // One damage record collects the counts of the whole clip, so a badly damaged clip reports a
    // single error and not one per curve.
    ForEachCurve(*this, [&damage](auto& curve) { RepairStoredCurve(curve, damage); });
    if (damage.Any())
        ErrorStringObject("The animation clip '" + GetName() + "' has damaged curves, repaired to play safely: " +
                              DescribeCurveDamage(damage) + ".",
                          this);
    // Sent even when nothing was repaired, because the load itself has replaced the curves.
    NotifyCurvesChanged();
}

void AnimationClip::SetCurve(const std::string& path, int classID, PPtr<MonoScript> script,
                             const std::string& attribute, const AnimationCurve<float>* curve)
{
    // A transform attribute that starts with none of the three prefixes falls through and is kept
    // as an ordinary float curve.
    if (classID == ClassID_Transform)
    {
        for (int list = kRotationList; list <= kScaleList; list++)
        {
            if (StringStartsWith(attribute, kTransformPrefixes[list]))
            {
                SetTransformCurve(list, path, attribute, curve);
                return;
            }
        }
    }

    auto record = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(), [&](const FloatCurve& r) {
        return r.path == path && r.attribute == attribute;
    });
    if (curve == nullptr)
    {
        // Removing a curve that is not there changes nothing, so the states are not told and the
        // clip is not marked dirty.
        if (record == m_FloatCurves.end())
            return;
        m_FloatCurves.erase(record);
    }
    else if (record == m_FloatCurves.end())
    {
        m_FloatCurves.emplace_back();
        FloatCurve& added = m_FloatCurves.back();
        added.path = path;
        added.attribute = attribute;
        added.classID = classID;
        added.script = script;
        // The keys are copied, so the caller keeps ownership of its curve and may change or free
        // it afterwards. The same holds when an existing record's curve is replaced.
        added.curve = *curve;
    }
    else
        record->curve = *curve;
    NotifyCurvesChanged();
    SetDirty();
}

void AnimationClip::SetTransformCurve(int list, const std::string& path, const std::string& attribute,
                                      const AnimationCurve<float>* curve)
{
    if (curve == nullptr)
    {
        // Components share one record, so removal works only on the whole property: "m_LocalScale"
        // removes the record, while "m_LocalScale.x" logs an error and leaves the clip untouched.
        if (attribute != kTransformPrefixes[list])
        {
            static const char* const kRemovalMessages[][2] = {
                {"Can't remove individual animation rotation curve ",
                 " you must remove the entire animation curve with m_LocalRotation."},
                {"Can't remove individual position animation curve ",
                 " you must remove the entire animation curve with m_LocalPosition."},
                {"Can't remove individual scale animation curve ",
                 " you must remove the entire animation curve with m_LocalScale."},
            };
            ErrorStringAt(kRemovalMessages[list][0] + attribute + kRemovalMessages[list][1], kClipSource, 0);
            return;
        }
        bool erased = false;
        // Rotation records are a different type from position and scale records, so the choice of
        // list needs a branch and cannot be one conditional expression.
        if (list == kRotationList)
            erased = EraseRecordByPath(m_RotationCurves, path);
        else
            erased = EraseRecordByPath(list == kPositionList ? m_PositionCurves : m_ScaleCurves, path);
        if (!erased)
            return;
        NotifyCurvesChanged();
        SetDirty();
        return;
    }

    bool merged;
    if (list == kRotationList)
        merged = MergeIntoTransformRecord(m_RotationCurves, list, path, attribute, *curve);
    else
        merged = MergeIntoTransformRecord(list == kPositionList ? m_PositionCurves : m_ScaleCurves, list, path,
                                          attribute, *curve);
    if (!merged)
        ErrorStringAt("Can't assign curve because " + attribute + " is not a valid Transform property.",
                      kClipSource, 0);
    // Runs after a failed merge too, because the attempt may have appended an empty record for the
    // path and the states' view of the lists must follow.
    NotifyCurvesChanged();
    SetDirty();
}

AnimationCurve<float>* AnimationClip::GetCurve(const std::string&, int, const std::string&)
{
    return nullptr;
}

void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    NotifyCurvesChanged();
    SetDirty();
}

void AnimationClip::EnsureQuaternionContinuity()
{
    // The leading :: picks the free function that works on one curve; without it the name would
    // find this member, which takes no argument.
    for (QuaternionCurve& record : m_RotationCurves)
        ::EnsureQuaternionContinuity(record.curve);
    NotifyCurvesChanged();
    SetDirty();
}

void AnimationClip::AddTrackCurves(const NewAnimationTrack& track, int classID, const std::string& path)
{
    // Each channel goes through SetCurve and so sends its own notification. Transform channels of
    // one path end up as components of a single record.
    for (const NewAnimationTrack::Channel& channel : track.GetChannels())
        SetCurve(path, classID, PPtr<MonoScript>(), channel.attributeName, &channel.curve);
}

std::pair<float, float> AnimationClip::GetRange() const
{
    // The start is deliberately inverted, so the first curve with keys replaces both sides and a
    // clip without keys returns it unchanged.
    std::pair<float, float> range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    ForEachCurve(*this, [&range](const auto& curve) { WidenRange(range, curve.GetRange()); });
    return range;
}

std::pair<float, float> AnimationClip::GetClampedRange() const
{
    std::pair<float, float> range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    // With one curve clamped over 0 to 2 and another that starts at 0, clamps before it and loops
    // after it, the result is (0, +infinity).
    ForEachCurve(*this, [&range](const auto& curve) { WidenRange(range, curve.GetClampedRange()); });
    return range;
}

void AnimationClip::Crop(int firstFrame, int lastFrame, bool addLoopFrame)
{
    // The curves expect the lower frame first, so reversed arguments are put in order here once
    // for all of them.
    if (lastFrame < firstFrame)
        std::swap(firstFrame, lastFrame);
    ForEachCurve(*this, [&](auto& curve) { curve.Crop(firstFrame, lastFrame, m_SampleRate); });
    if (!addLoopFrame)
        return;
    // Frame numbers come from scripts: the frame after the last is computed without overflow.
    const long long loopFrame = (long long)lastFrame - firstFrame + 1;
    // Cropped curves start at time zero, so the loop frame is a length and not a position:
    // Crop(10, 19) keeps frames 0 to 9 and puts the loop key at frame 10.
    const int frame = loopFrame > INT_MAX ? INT_MAX : (int)loopFrame;
    // Needs a second pass after cropping, since the loop key copies the first key that is left,
    // which cropping may have created by interpolation.
    ForEachCurve(*this, [&](auto& curve) { curve.AddLoopKey(frame, m_SampleRate); });
}

namespace
{
// May leave two records with one path. Searching and erasing by path then reach only the earlier
// one.
template <class Record, class Curve> void AppendRecord(std::vector<Record>& records, const Curve& curve, const std::string& path)
{
    records.emplace_back();
    records.back().curve = curve;
    records.back().path = path;
}
} // namespace

void AnimationClip::AddRotationCurve(const AnimationCurve<Quaternionf>& curve, const std::string& path)
{
    AppendRecord(m_RotationCurves, curve, path);
}

void AnimationClip::AddPositionCurve(const AnimationCurve<Vector3f>& curve, const std::string& path)
{
    AppendRecord(m_PositionCurves, curve, path);
}

void AnimationClip::AddScaleCurve(const AnimationCurve<Vector3f>& curve, const std::string& path)
{
    AppendRecord(m_ScaleCurves, curve, path);
}

template <class TransferFunction> void AnimationClip::QuaternionCurve::Transfer(TransferFunction& transfer)
{
    // The sequence and names here define the stored record, not the order of the struct's members.
    // Changing either affects how existing clips are read.
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}

template <class TransferFunction> void AnimationClip::Vector3Curve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}

template <class TransferFunction> void AnimationClip::FloatCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(curve, "curve");
    transfer.Transfer(attribute, "attribute");
    transfer.Transfer(path, "path");
    transfer.Transfer(classID, "classID");
    transfer.Transfer(script, "script");
}

template <class TransferFunction> void AnimationClip::Transfer(TransferFunction& transfer)
{
    // The base class's data comes first. The list of animation states is left out on purpose of
    // storage: it holds links between live objects and means nothing in a saved clip.
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHideInEditorMask);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHideInEditorMask);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHideInEditorMask);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
}
