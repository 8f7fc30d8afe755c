// Sampling of an Animation's states onto its bound targets: weights by layer, the blend, the
// additive layer on top, and the transform change messages. Also the one-off sampling of a
// clip onto a hierarchy, and culling.
#include <algorithm>
#include <cmath>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationSampling.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
// Added to the change mask of animations that move physics objects.
const int kAnimatePhysicsChange = 16;
// Blended bools are sums of floats, so rounding residue must not read as true: 0.0005 gives false,
// while 0.3 and -0.3 both give true.
const float kBoolThreshold = 0.001f;
// Serves both as the smallest weight total worth normalising and as the smallest share that takes
// part in the per-curve blend.
const float kMinimumWeight = 0.0001f;
const float kMinimumRotationLength = 0.00001f;

// An index past the end of a state's table reads as null, the same answer as an entry for which
// the state has no curve.
AnimationState::CurvePointer CurveAt(const AnimationState& state, size_t index)
{
    return index < (size_t)state.GetCurveCount() ? state.GetCurves()[index] : nullptr;
}

// The cast is unchecked: the caller must choose T from the entry's target type, and the curve
// stored at that index must be of the same type.
template <class T> T Evaluate(AnimationState::CurvePointer curve, float time)
{
    return static_cast<const AnimationCurve<T>*>(curve)->Evaluate(time);
}

// Opposite rotations can cancel to a sum of almost zero length. Dividing by that length would
// spread huge or invalid numbers into the transform, so identity is returned instead.
Quaternionf NormalizedOrIdentity(const Quaternionf& q)
{
    const float length = Magnitude(q);
    return length < kMinimumRotationLength ? Quaternionf::identity : q / length;
}

bool ToBool(float value)
{
    return value > kBoolThreshold || value < -kBoolThreshold;
}

// A float or bool target was written: it hears of it once per run of entries of one object.
void NotifyWrittenObject(Object* target)
{
    if (target == nullptr)
        return;
    target->OnAfterLoad(0);
    target->SetDirty();
}

// The scale was written straight into memory, so the flags the transform derives from its scale
// have to be worked out again here.
void AfterScaleWrite(Object* target)
{
    if (Transform* transform = dynamic_object_cast<Transform>(target))
        transform->RecalculateScaleFlags();
}

bool IsBlending(const AnimationState& state)
{
    return state.IsActive() && state.GetBlendMode() == kBlendModeBlend;
}

// Blends entry `index` over the states `takes` selects, each with its weight; writes the
// value and answers true when at least one state took part.
template <class Takes>
bool BlendEntry(const BoundCurve& bound, size_t index, const Animation::AnimationStates& states,
                const float* weights, Takes takes)
{
    void* address = bound.GetValueAddress();
    if (address == nullptr)
        return false;
    // Stays false when no state is selected. The target then keeps its value instead of being
    // overwritten with a zero sum.
    bool any = false;
    switch (bound.targetType)
    {
    case kBindFloat:
    case kBindBool:
    {
        float sum = 0.0f;
        for (size_t i = 0; i < states.size(); i++)
            if (takes(i))
            {
                // The weights are expected to be normalised already, as nothing divides by their
                // sum here: values 10 and 20 with weights 0.75 and 0.25 give 12.5.
                sum += weights[i] * Evaluate<float>(CurveAt(*states[i], index), states[i]->GetWrappedTime());
                any = true;
            }
        if (!any)
            return false;
        // Bools are blended as floats and cut only at the end, so a true curve (1) with weight 0.3
        // against a false one (0) with 0.7 sums to 0.3 and writes true.
        if (bound.targetType == kBindFloat)
            *static_cast<float*>(address) = sum;
        else
            *static_cast<UInt8*>(address) = ToBool(sum) ? 1 : 0;
        return true;
    }
    case kBindPosition:
    case kBindScale:
    {
        Vector3f sum(0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < states.size(); i++)
            if (takes(i))
            {
                Vector3f value = Evaluate<Vector3f>(CurveAt(*states[i], index), states[i]->GetWrappedTime());
                value *= weights[i];
                sum += value;
                any = true;
            }
        if (!any)
            return false;
        *static_cast<Vector3f*>(address) = sum;
        if (bound.targetType == kBindScale)
            AfterScaleWrite(bound.targetObject);
        return true;
    }
    case kBindRotation:
    {
        // q and -q are the same rotation, and adding them with opposite signs would cancel them.
        // The sum starts at zero, so the first state has a dot product of 0 and joins with its
        // weight unchanged; later ones are flipped when they point away from the sum.
        Quaternionf sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < states.size(); i++)
            if (takes(i))
            {
                const Quaternionf value =
                    Evaluate<Quaternionf>(CurveAt(*states[i], index), states[i]->GetWrappedTime());
                // Each rotation joins on the accumulator's side of the sphere.
                const float weight = Dot(sum, value) < 0.0f ? -weights[i] : weights[i];
                sum += value * weight;
                any = true;
            }
        if (!any)
            return false;
        *static_cast<Quaternionf*>(address) = NormalizedOrIdentity(sum);
        return true;
    }
    default:
        return false;
    }
}

// Runs of float and bool entries that share a target object end in one notification; the
// notifications are collected and sent once sampling is over.
class WrittenObjectRun
{
public:
    // The vector is held by reference and must outlive the run. Instance IDs are stored rather
    // than pointers, so an object can be looked up again when its notification is sent.
    explicit WrittenObjectRun(std::vector<SInt32>& written) : m_Written(written) {}
    void Written(const BoundCurve& bound)
    {
        // Transform entries are announced by NotifyTransformsChanged instead. They are skipped
        // without ending the current run.
        if (bound.targetType != kBindFloat && bound.targetType != kBindBool)
            return;
        // An object is recorded when the next one begins, so entries for A, A, B, A record A, B
        // and, at the end, A again. Bindings grouped by object therefore cause the fewest
        // notifications.
        if (m_Target != nullptr && m_Target != bound.targetObject)
            m_Written.push_back(m_Target->GetInstanceID());
        m_Target = bound.targetObject;
    }
    // The last run has no successor to record it, so this call must follow the loop or its object
    // would never be told.
    void End()
    {
        if (m_Target != nullptr)
            m_Written.push_back(m_Target->GetInstanceID());
    }

private:
    std::vector<SInt32>& m_Written;
    Object* m_Target = nullptr;
};
} // namespace

// Every participating state outside the first sorted state's layer forms a group of its own;
// groups take what the groups before them left, then the weights are normalised to 1.
template <class Participates>
void Animation::CalculateLayeredWeights(Participates participates)
{
    const size_t count = m_States.size();
    m_Weights.resize(count);
    m_WeightGroups.resize(count);
    // Room for group 0 and at most one further group for each state, so no group index can pass
    // the end.
    m_GroupSums.assign(count + 1, 0.0f);
    if (count == 0)
        return;
    // The first state sets the reference layer even when it does not participate. Group 0 may then
    // sum to 0, which leaves the whole share to the groups after it.
    const int referenceLayer = m_States[0]->GetLayer();
    int group = 0;
    for (size_t i = 0; i < count; i++)
    {
        if (!participates(i))
        {
            // Weight 0 makes the group index irrelevant, but it must still be a valid one because
            // the scaling loop below reads it for every state.
            m_Weights[i] = 0.0f;
            m_WeightGroups[i] = 0;
            continue;
        }
        if (m_States[i]->GetLayer() != referenceLayer)
            group++;
        m_GroupSums[(size_t)group] += m_States[i]->GetWeight();
        m_WeightGroups[i] = group;
        m_Weights[i] = m_States[i]->GetWeight();
    }
    float remaining = 1.0f;
    // Example: a first state of weight 0.6 and one state of another layer with weight 1. Group 0
    // gets scale 1 and leaves 0.4, so group 1 gets scale 0.4 and the weights become 0.6 and 0.4. A
    // group whose sum exceeds 1 is scaled down instead: two reference-layer states of weight 1 get
    // 0.5 each and leave nothing.
    for (int k = 0; k <= group; k++)
    {
        const float sum = m_GroupSums[(size_t)k];
        m_GroupSums[(size_t)k] = remaining / std::max(sum, 1.0f); // from here on: the group's scale
        remaining = std::max(remaining - remaining * sum, 0.0f);
    }
    float total = 0.0f;
    for (size_t i = 0; i < count; i++)
    {
        m_Weights[i] *= m_GroupSums[(size_t)m_WeightGroups[i]];
        total += m_Weights[i];
    }
    // A lone state of weight 0.3 ends with weight 1, so a partial weight does not mix in the
    // target's old value. A total near zero gives factor 0, which avoids the division.
    const float factor = total > kMinimumWeight ? 1.0f / total : 0.0f;
    for (size_t i = 0; i < count; i++)
        m_Weights[i] *= factor;
}

// Bit i stands for m_States[i], so this works only while the state count fits the 32 bits;
// SampleCurves sends longer lists down the other path.
void Animation::RecomputeActiveMasks()
{
    UInt32 mask = 0;
    for (size_t i = 0; i < m_States.size(); i++)
        if (IsBlending(*m_States[i]))
            mask |= 1u << i;
    // The per-curve masks are rebuilt only when the set of blending states changes. Code that
    // reorders the states or replaces their curves must therefore also invalidate m_ActiveMask or
    // the masks, or they would describe the old arrangement.
    if (mask == m_ActiveMask)
        return;
    m_ActiveMask = mask;
    for (size_t j = 0; j < m_BoundCurves.size(); j++)
    {
        UInt32 stateMask = 0;
        // A curve's mask keeps only those blending states that have a curve for it. With states 0
        // and 1 blending and only state 1 animating this entry, the mask is 2.
        for (size_t i = 0; i < m_States.size(); i++)
            if ((mask & (1u << i)) && CurveAt(*m_States[i], j) != nullptr)
                stateMask |= 1u << i;
        m_BoundCurves[j].stateMask = stateMask;
    }
}

void Animation::BlendCurvesMasked()
{
    RecomputeActiveMasks();
    // With no blending state there is nothing to write, and the targets keep their values for the
    // additive pass.
    if (m_ActiveMask == 0)
        return;
    WrittenObjectRun run(m_WrittenObjects);
    bool haveWeights = false;
    UInt32 weightsMask = 0;
    for (size_t j = 0; j < m_BoundCurves.size(); j++)
    {
        const BoundCurve& bound = m_BoundCurves[j];
        const UInt32 mask = bound.stateMask;
        if (mask == 0)
            continue;
        // Weights depend only on which states take part, so neighbouring entries with the same
        // mask share one calculation. Masks 3, 3, 1, 3 cost three calculations rather than four.
        if (!haveWeights || mask != weightsMask)
        {
            CalculateLayeredWeights([mask](size_t i) { return (mask & (1u << i)) != 0; });
            weightsMask = mask;
            haveWeights = true;
        }
        if (BlendEntry(bound, j, m_States, m_Weights.data(), [mask](size_t i) { return (mask & (1u << i)) != 0; }))
            run.Written(bound);
    }
    run.End();
}

// Gives the same layered blend without bit masks, so the number of states is not limited. The
// price is a fresh weight calculation for each bound curve.
void Animation::BlendCurvesPerCurve()
{
    WrittenObjectRun run(m_WrittenObjects);
    for (size_t j = 0; j < m_BoundCurves.size(); j++)
    {
        const BoundCurve& bound = m_BoundCurves[j];
        CalculateLayeredWeights([this, j](size_t i) { return IsBlending(*m_States[i]) && CurveAt(*m_States[i], j) != nullptr; });
        const float* weights = m_Weights.data();
        // The weights decide a second time who takes part: states whose share came out at 0.0001
        // or less are not evaluated. If none is left, the target is not written and not recorded.
        const bool written = BlendEntry(bound, j, m_States, weights, [this, j, weights](size_t i) {
            return IsBlending(*m_States[i]) && CurveAt(*m_States[i], j) != nullptr && weights[i] > kMinimumWeight;
        });
        if (written)
            run.Written(bound);
    }
    run.End();
}

void Animation::AddAdditiveCurves()
{
    bool anyAdditive = false;
    for (const AnimationState* state : m_States)
        if (state->IsActive() && state->GetBlendMode() == kBlendModeAdditive)
            anyAdditive = true;
    // Leaves early so that the common case without additive states does not resolve every bound
    // address.
    if (!anyAdditive)
        return;

    for (size_t j = 0; j < m_BoundCurves.size(); j++)
    {
        const BoundCurve& bound = m_BoundCurves[j];
        // A bool has no meaningful offset to add, and an unbound entry has no target.
        if (bound.targetType == kBindBool || bound.targetType == kUnboundCurve)
            continue;
        void* address = bound.GetValueAddress();
        if (address == nullptr)
            continue;
        // On top of what the blend left, or of what the target held when nothing blends it.
        float scalar = bound.targetType == kBindFloat ? *static_cast<float*>(address) : 0.0f;
        Vector3f vector = bound.targetType == kBindPosition || bound.targetType == kBindScale
                              ? *static_cast<Vector3f*>(address)
                              : Vector3f(0.0f, 0.0f, 0.0f);
        Quaternionf rotation =
            bound.targetType == kBindRotation ? *static_cast<Quaternionf*>(address) : Quaternionf::identity;
        bool any = false;
        for (const AnimationState* state : m_States)
        {
            if (!state->IsActive() || state->GetBlendMode() != kBlendModeAdditive)
                continue;
            AnimationState::CurvePointer curve = CurveAt(*state, j);
            if (curve == nullptr)
                continue;
            // Additive weights are clamped to the range 0 to 1 but not normalised or shared out by
            // layer, so two additive states of weight 1 both apply in full.
            const float u = std::min(std::max(state->GetWeight(), 0.0f), 1.0f);
            const float time = state->GetWrappedTime();
            any = true;
            switch (bound.targetType)
            {
            case kBindFloat:
            {
                const AnimationCurve<float>& typed = *static_cast<const AnimationCurve<float>*>(curve);
                // Only the change since the first key is added, so the curve must have at least
                // one key. With a first key of 2, a current value of 5 and u = 0.5, the target
                // rises by 1.5.
                scalar += (typed.Evaluate(time) - typed.GetKey(0).value) * u;
                break;
            }
            case kBindPosition:
            case kBindScale:
            {
                const AnimationCurve<Vector3f>& typed = *static_cast<const AnimationCurve<Vector3f>*>(curve);
                Vector3f delta = typed.Evaluate(time);
                delta -= typed.GetKey(0).value;
                delta *= u;
                vector += delta;
                break;
            }
            case kBindRotation:
            {
                const AnimationCurve<Quaternionf>& typed = *static_cast<const AnimationCurve<Quaternionf>*>(curve);
                // The conjugate of the first key undoes the starting pose, which leaves the
                // rotation made since then.
                const Quaternionf delta = Conjugate(typed.GetKey(0).value) * typed.Evaluate(time);
                // Interpolates in a straight line from identity (0, 0, 0, 1) to the delta: u = 0
                // gives identity and u = 1 the full delta. A delta with negative w is negated
                // first, which is the same rotation but takes the shorter way round. The result is
                // not of unit length in between, hence the normalising below.
                Quaternionf d = delta.w < 0.0f
                                    ? Quaternionf(-delta.x * u, -delta.y * u, -delta.z * u, (-delta.w - 1.0f) * u + 1.0f)
                                    : Quaternionf(delta.x * u, delta.y * u, delta.z * u, (delta.w - 1.0f) * u + 1.0f);
                // Multiplied on the right, so the offset acts in the frame of the rotation built
                // so far. Quaternion products depend on order, so the order of the states matters
                // here.
                rotation = rotation * NormalizedOrIdentity(d);
                break;
            }
            default:
                break;
            }
        }
        // No additive state has a curve for this entry, so the target is left exactly as the blend
        // wrote it.
        if (!any)
            continue;
        switch (bound.targetType)
        {
        case kBindFloat:
            *static_cast<float*>(address) = scalar;
            break;
        case kBindPosition:
            *static_cast<Vector3f*>(address) = vector;
            break;
        case kBindScale:
            *static_cast<Vector3f*>(address) = vector;
            AfterScaleWrite(bound.targetObject);
            break;
        case kBindRotation:
            *static_cast<Quaternionf*>(address) = NormalizedOrIdentity(rotation);
            break;
        default:
            break;
        }
    }
}

void Animation::NotifyTransformsChanged()
{
    if (m_CommonRoot == nullptr)
        return;
    // The message carries the channels that the bindings change, plus an extra bit for animations
    // that move physics objects.
    const int mask = (int)m_ChangedChannels | (m_AnimatePhysics ? kAnimatePhysicsChange : 0);
    // A message on the common root reaches its whole hierarchy. When the root itself is not
    // animated, only its children are told, so the root is not reported as changed.
    if (m_RootAnimated)
    {
        m_CommonRoot->PropagateChangeMessage(mask);
        return;
    }
    for (int i = 0; i < m_CommonRoot->GetChildrenCount(); i++)
        if (Transform* child = m_CommonRoot->GetChild(i))
            child->PropagateChangeMessage(mask);
}

void Animation::SampleCurves()
{
    // More than 31 states do not go through the 32-bit masks. The order of the steps below
    // matters: the additive pass reads what the blend wrote, and the transform message goes out
    // last so that its receivers see the finished pose.
    if (m_States.size() > 31)
        BlendCurvesPerCurve();
    else
        BlendCurvesMasked();
    AddAdditiveCurves();
    NotifyTransformsChanged();
}

// Goes past the states and their weights and writes the clip's pose directly, wrapped by the
// animation's own wrap mode. Without a clip or a game object nothing happens.
void Animation::SampleDefaultClip(double time)
{
    AnimationClip* clip = m_Animation;
    GameObject* gameObject = GetGameObject();
    if (clip != nullptr && gameObject != nullptr)
        SampleAnimation(*gameObject, *clip, time, m_WrapMode);
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    // The new visibility must be stored before this call, and the list membership is tested after
    // it, because registration may link or unlink the node.
    RegisterWithManagers();
    // Back on screen: the states catch up with the time they missed at once.
    if (m_ManagerNode.IsInList())
        UpdateAnimation(CurrentTime());
}

namespace
{
// Binds the key once and writes the value; the binding goes again. The target is told later.
template <class Write>
void SampleOne(const std::string& path, int classID, const std::string& attribute, Transform& root, int expectedType,
               std::vector<SInt32>& written, Write write)
{
    AnimationCurveKey key;
    key.path = path;
    key.classID = classID;
    key.attribute = attribute;
    BoundCurve bound;
    // A key that finds no target is skipped silently, so a clip may name children or properties
    // that this hierarchy lacks.
    if (!AnimationBinder::Get().BindSingleCurve(key, root, bound))
        return;
    void* address = bound.GetValueAddress();
    // Float curves may also drive bool targets, and the write callback converts for those. Other
    // types must match exactly, since the callback casts the address to the expected type.
    const bool typeFits = expectedType == kBindFloat ? (bound.targetType == kBindFloat || bound.targetType == kBindBool)
                                                      : bound.targetType == expectedType;
    if (address != nullptr && typeFits)
    {
        write(bound, address);
        written.push_back(bound.targetObject->GetInstanceID());
    }
    // Runs even when nothing was written, because binding a script field takes a garbage collector
    // handle that would otherwise leak with each call.
    ReleaseScriptField(bound.scriptField);
}
} // namespace

void SampleAnimation(GameObject& gameObject, AnimationClip& clip, double time, int wrapMode)
{
    Transform* root = gameObject.QueryComponent<Transform>();
    if (root == nullptr)
        return;
    const std::pair<float, float> range = clip.GetRange();
    // Wrapped once by the clip's range, so every curve is evaluated at the same moment, including
    // curves shorter than the clip.
    const float t = WrapAnimationTime(time, range.first, range.second, wrapMode);
    // Every write first: telling a target may run script code that changes the clip.
    std::vector<SInt32> written;

    // Curves with fewer than two keys are skipped here and in the loops below, so their targets
    // keep their current values.
    for (const AnimationClip::QuaternionCurve& record : clip.GetRotationCurves())
        if (record.curve.GetKeyCount() >= 2)
            SampleOne(record.path, ClassID_Transform, "m_LocalRotation", *root, kBindRotation, written,
                      [&](const BoundCurve&, void* address) {
                          *static_cast<Quaternionf*>(address) = NormalizedOrIdentity(record.curve.Evaluate(t));
                      });
    for (const AnimationClip::Vector3Curve& record : clip.GetPositionCurves())
        if (record.curve.GetKeyCount() >= 2)
            SampleOne(record.path, ClassID_Transform, "m_LocalPosition", *root, kBindPosition, written,
                      [&](const BoundCurve&, void* address) { *static_cast<Vector3f*>(address) = record.curve.Evaluate(t); });
    for (const AnimationClip::Vector3Curve& record : clip.GetScaleCurves())
        if (record.curve.GetKeyCount() >= 2)
            SampleOne(record.path, ClassID_Transform, "m_LocalScale", *root, kBindScale, written,
                      [&](const BoundCurve&, void* address) { *static_cast<Vector3f*>(address) = record.curve.Evaluate(t); });
    for (const AnimationClip::FloatCurve& record : clip.GetFloatCurves())
        if (record.curve.GetKeyCount() >= 2)
            SampleOne(record.path, record.classID, record.attribute, *root, kBindFloat, written,
                      [&](const BoundCurve& bound, void* address) {
                          const float value = record.curve.Evaluate(t);
                          if (bound.targetType == kBindFloat)
                              *static_cast<float*>(address) = value;
                          else
                              *static_cast<UInt8*>(address) = ToBool(value) ? 1 : 0;
                      });
    // Targets are looked up again by ID because an earlier notification may have destroyed a later
    // one; a null result is ignored. Runs are not merged here, so an object written by three
    // curves is told three times.
    for (SInt32 id : written)
        NotifyWrittenObject(InstanceIDToObject(id));
}
