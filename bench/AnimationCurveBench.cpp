// Keyframe curve evaluation: 1e6 Evaluate calls on a 30-key Vector3f curve per iteration, at
// steadily advancing (looping) times and at random times, against a bare linear interpolation
// over the same keys and times (a kept segment index for the advancing times, a binary search
// for the random ones). Targets: under 20 ms advancing, under 100 ms random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"

namespace
{
constexpr int kKeys = 30;
constexpr int kCalls = 1000000;
constexpr float kKeySpacing = 0.1f;

std::vector<Keyframe<Vector3f>> MakeKeys()
{
    std::vector<Keyframe<Vector3f>> keys;
    for (int i = 0; i < kKeys; i++)
    {
        const float t = (float)i * kKeySpacing;
        keys.push_back(Keyframe<Vector3f>(t, Vector3f(std::sin(t), std::cos(t), t), Vector3f(0.5f, -1.0f, 1.0f),
                                          Vector3f(0.5f, -1.0f, 1.0f)));
    }
    return keys;
}

// Played in a loop, ten calls per segment: what sampling at a steady frame rate does.
const std::vector<float>& AdvancingTimes()
{
    static std::vector<float> times;
    if (times.empty())
        for (int i = 0; i < kCalls; i++)
            times.push_back((float)((double)i * 0.01));
    return times;
}

const std::vector<float>& RandomTimes()
{
    static std::vector<float> times;
    if (times.empty())
    {
        std::mt19937 random(85);
        std::uniform_real_distribution<float> inside(0.0f, (float)(kKeys - 1) * kKeySpacing);
        for (int i = 0; i < kCalls; i++)
            times.push_back(inside(random));
    }
    return times;
}

void RunCurve(benchmark::State& state, const std::vector<float>& times)
{
    AnimationCurve<Vector3f> curve;
    curve.SetKeys(MakeKeys());
    curve.SetPreInfinity(kInternalRepeat);
    curve.SetPostInfinity(kInternalRepeat);
    for (auto _ : state)
    {
        Vector3f sum(0.0f, 0.0f, 0.0f);
        for (float t : times)
            sum += curve.Evaluate(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)times.size());
}

Vector3f Lerp(const Keyframe<Vector3f>& a, const Keyframe<Vector3f>& b, float t)
{
    const float s = (t - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * s;
}

void BM_CurveEvaluateAdvancing(benchmark::State& state)
{
    state.SetLabel("baseline BM_LinearKeysAdvancing");
    RunCurve(state, AdvancingTimes());
}
BENCHMARK(BM_CurveEvaluateAdvancing)->Unit(benchmark::kMillisecond);

void BM_CurveEvaluateRandom(benchmark::State& state)
{
    state.SetLabel("baseline BM_LinearKeysRandom");
    RunCurve(state, RandomTimes());
}
BENCHMARK(BM_CurveEvaluateRandom)->Unit(benchmark::kMillisecond);

// Baseline: the same looping times, the segment index carried from call to call.
void BM_LinearKeysAdvancing(benchmark::State& state)
{
    const std::vector<Keyframe<Vector3f>> keys = MakeKeys();
    const std::vector<float>& times = AdvancingTimes();
    const float first = keys.front().time, range = keys.back().time - first;
    for (auto _ : state)
    {
        Vector3f sum(0.0f, 0.0f, 0.0f);
        size_t i = 0;
        for (float t : times)
        {
            const float w = (t - first) - range * std::floor((t - first) / range) + first;
            if (w < keys[i].time)
                i = 0;
            while (i + 2 < keys.size() && w > keys[i + 1].time)
                i++;
            sum += Lerp(keys[i], keys[i + 1], w);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)times.size());
}
BENCHMARK(BM_LinearKeysAdvancing)->Unit(benchmark::kMillisecond);

// Baseline: each random time's segment by binary search.
void BM_LinearKeysRandom(benchmark::State& state)
{
    const std::vector<Keyframe<Vector3f>> keys = MakeKeys();
    const std::vector<float>& times = RandomTimes();
    for (auto _ : state)
    {
        Vector3f sum(0.0f, 0.0f, 0.0f);
        for (float t : times)
        {
            auto after = std::upper_bound(keys.begin() + 1, keys.end() - 1, t,
                                          [](float time, const Keyframe<Vector3f>& key) { return time < key.time; });
            sum += Lerp(*(after - 1), *after, t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)times.size());
}
BENCHMARK(BM_LinearKeysRandom)->Unit(benchmark::kMillisecond);
} // namespace
