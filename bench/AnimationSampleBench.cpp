// Animation update and sampling: 100 animations of 60 bones each, every bone with a rotation,
// position and scale curve in each of two clips that play blended, updated once per frame by
// the animation manager (states advanced, curves evaluated and blended, transforms written and
// told). Against the bare work: the same curves evaluated at the same times, blended and
// stored into plain arrays. Target: under 1 ms a frame, no allocation per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Utilities/SeamInstall.h"


namespace
{
// 100 animations of 60 bones give 6000 poses a frame; with three curves in each of two clips, the
// bare loop makes 36000 curve evaluations per iteration.
constexpr int kAnimations = 100;
constexpr int kBones = 60;
// With keys 0.1 s apart the last one lies at 0.9 s, the loop length BM_BareCurveBlend writes out
// as a literal, so the two must change together.
constexpr int kKeys = 10;
constexpr double kFrame = 1.0 / 60.0;

struct Curves
{
    AnimationCurve<Quaternionf> rotation;
    AnimationCurve<Vector3f> position;
    AnimationCurve<Vector3f> scale;
};

// The bone's curves in one clip: keys a tenth of a second apart, shifted per bone and clip.
Curves MakeCurves(int bone, int clip)
{
    Curves c;
    std::vector<Keyframe<Quaternionf>> rotations;
    std::vector<Keyframe<Vector3f>> positions, scales;
    for (int k = 0; k < kKeys; k++)
    {
        const float t = (float)k * 0.1f;
        // The angle swings within 0.3 either way. A bone step moves the phase by 0.1 and a clip
        // step by 1, so the two clips hold different poses at the same time and the blend has real
        // work.
        const float a = 0.3f * std::sin(t * 3.0f + (float)bone * 0.1f + (float)clip);
        // Sine and cosine of the same angle make a unit quaternion about x, turning by twice a:
        // 0.3 gives 0.6 radians.
        rotations.push_back(Keyframe<Quaternionf>(t, Quaternionf(std::sin(a), 0.0f, 0.0f, std::cos(a))));
        positions.push_back(Keyframe<Vector3f>(t, Vector3f(a, 1.0f + a, (float)bone * 0.01f)));
        scales.push_back(Keyframe<Vector3f>(t, Vector3f(1.0f + a * 0.1f, 1.0f, 1.0f)));
    }
    c.rotation.SetKeys(rotations);
    c.position.SetKeys(positions);
    c.scale.SetKeys(scales);
    return c;
}

struct World
{
    std::vector<Animation*> animations;
    // Holds the very curves handed to the clips, so the bare benchmark evaluates the same keys as
    // the engine.
    std::vector<std::vector<Curves>> clips; // [clip][bone]
    TimeManager* time = nullptr;
    double now = 0.0;

    World()
    {
        Object::RegisterAllClasses();
        MessageHandler& handler = GetMessageHandler();
        handler.InitializeMessageIdentifiers();
        handler.BuildMessageTables();
        Animation::InitializeClass();
        time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        SetManagerByIndex(ManagerTable::kNotificationManager, new NotificationManager());
        InstallSeam<NotificationServices>().deliverNotification = &DeliverToNotificationManager;
        SetManagerByIndex(ManagerTable::kAnimationManager, new AnimationManager());
        // The clock is set before any animation exists, so Play and Blend below start with the
        // time manager at 0.
        SetTime(0.0);

        std::vector<AnimationClip*> made;
        for (int c = 0; c < 2; c++)
        {
            clips.emplace_back();
            AnimationClip* clip = new AnimationClip();
            clip->SetName(c == 0 ? "walk" : "run");
            for (int b = 0; b < kBones; b++)
            {
                clips[(size_t)c].push_back(MakeCurves(b, c));
                // Must match the names of the child objects made below, since the path ties a
                // curve to its bone. The bones hang directly under the root, so a path is a single
                // name.
                const std::string path = "bone" + std::to_string(b);
                clip->AddRotationCurve(clips[(size_t)c].back().rotation, path);
                clip->AddPositionCurve(clips[(size_t)c].back().position, path);
                clip->AddScaleCurve(clips[(size_t)c].back().scale, path);
            }
            made.push_back(clip);
        }
        for (int a = 0; a < kAnimations; a++)
        {
            GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("character", {"Transform", "Animation"});
            Transform* root = go->QueryComponent<Transform>();
            for (int b = 0; b < kBones; b++)
            {
                GameObject* bone = GameObjectUtility::CreateGameObjectWithComponents("bone" + std::to_string(b),
                                                                                  {"Transform"});
                bone->QueryComponent<Transform>()->SetParent(root);
            }
            Animation* animation = go->QueryComponent<Animation>();
            // The clips' keys span only 0.9 s while the benchmark runs on for many frames; looping
            // keeps both clips playing throughout.
            animation->SetWrapMode(kWrapModeLoop);
            for (AnimationClip* clip : made)
                animation->AddClip(*clip);
            animation->Play("walk", 0);
            animation->Blend("run", 0.5f, 0.0f);
            animations.push_back(animation);
        }
    }

    void SetTime(double seconds)
    {
        // The second value lies one frame before the first, so at 0 it is negative, about -0.0167.
        // The final 60 is the inverse of kFrame and has to follow it.
        TimeManager::TimeHolder holder{seconds, seconds - kFrame, (float)kFrame, (float)kFrame, 60.0f};
        time->SetReplayedFrameTime(holder, seconds);
    }

    void Frame()
    {
        // Time moves first, so the manager's update sees the new frame's time.
        now += kFrame;
        SetTime(now);
        UpdateAnimationManager();
    }
};

World& GetWorld()
{
    // Built on the first call and never deleted. Both benchmarks share it, and repeated runs of
    // the frame benchmark carry on from the time already reached.
    static World* world = new World();
    return *world;
}

void BM_AnimationFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareCurveBlend");
    World& world = GetWorld();
    // Ten frames outside the clock and the count let first-use allocations happen before measuring
    // starts.
    for (int i = 0; i < 10; i++)
        world.Frame();
    size_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const size_t before = g_Allocations.load();
        world.Frame();
        // Only the difference across Frame is added, so allocations made elsewhere in the process
        // between frames stay out.
        allocations += g_Allocations.load() - before;
        frames++;
    }
    state.counters["allocations_per_frame"] = frames > 0 ? (double)allocations / (double)frames : 0.0;
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

// The same curve work without an engine: both clips' curves evaluated at the frame's time,
// blended half and half (rotations renormalised) into plain pose arrays.
void BM_BareCurveBlend(benchmark::State& state)
{
    World& world = GetWorld();
    // Sized once before the loop, so storing a pose in it allocates nothing.
    std::vector<Quaternionf> rotations((size_t)kAnimations * kBones);
    std::vector<Vector3f> positions(rotations.size()), scales(rotations.size());
    double now = 0.0;
    for (auto _ : state)
    {
        now += kFrame;
        // Wraps at the last key's time: a clock at 1.0 s samples at about 0.1 s. This clock is
        // local and starts at 0 in each run, apart from the world's.
        const float t = std::fmod((float)now, 0.9f);
        size_t out = 0;
        for (int a = 0; a < kAnimations; a++)
            for (int b = 0; b < kBones; b++, out++)
            {
                const Curves& walk = world.clips[0][(size_t)b];
                const Curves& run = world.clips[1][(size_t)b];
                Quaternionf q = walk.rotation.Evaluate(t) * 0.5f;
                const Quaternionf r = run.rotation.Evaluate(t);
                // A quaternion and its negation are the same rotation, so a negative dot product
                // flips the second one to blend the short way. Halving q beforehand doesn't change
                // that sign.
                q += r * (Dot(q, r) < 0.0f ? -0.5f : 0.5f);
                // The half-and-half sum is shorter than one unless both rotations agree; unit
                // inputs at right angles give about 0.707. After the flip above, unit inputs can't
                // cancel to zero.
                rotations[out] = q / Magnitude(q);
                Vector3f p = walk.position.Evaluate(t) * 0.5f;
                p += run.position.Evaluate(t) * 0.5f;
                positions[out] = p;
                Vector3f s = walk.scale.Evaluate(t) * 0.5f;
                s += run.scale.Evaluate(t) * 0.5f;
                scales[out] = s;
            }
        // Exposing the three arrays keeps the compiler from dropping the stores, as nothing else
        // reads them.
        benchmark::DoNotOptimize(rotations.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(scales.data());
    }
}
BENCHMARK(BM_BareCurveBlend)->Unit(benchmark::kMicrosecond);
} // namespace
