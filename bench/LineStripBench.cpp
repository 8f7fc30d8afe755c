// Camera-facing line strips: 100 lines of 1,000 points (100,000 points, 200,000 vertices) built
// per frame the way line renderers build them (the shared strip builder, a perspective camera
// matrix, a two-colour line with widths running from 0.1 to 0.5), against a bare loop that
// writes the same two vertices per point from the camera-space point alone, with a fixed
// colour and texture coordinates (BM_BareStripLoop). Reports points per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
constexpr int kLines = 100;
constexpr int kPoints = 1000;

struct Lines
{
    std::vector<std::vector<Vector3f>> points;
    std::vector<LineVertex> vertices = std::vector<LineVertex>(kPoints * 2);
    Matrix4x4f camera;

    Lines()
    {
        // A camera turned a little about y, standing back from the lines.
        camera.SetInverseOfTR(Vector3f(0, 2, -30), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.3f));
        for (int l = 0; l < kLines; l++)
        {
            std::vector<Vector3f> line(kPoints);
            for (int i = 0; i < kPoints; i++)
            {
                const float t = (float)i * 0.01f;
                line[(size_t)i] = Vector3f(std::cos(t + (float)l) * 5.0f, (float)l * 0.2f, std::sin(t) * 5.0f + t);
            }
            points.push_back(line);
        }
    }
};

void BM_BuildLineStrip(benchmark::State& state)
{
    Lines lines;
    LineParameters parameters;
    parameters.m_StartColor = ColorRGBA32(255, 0, 0, 255);
    parameters.m_EndColor = ColorRGBA32(0, 0, 255, 128);
    parameters.startWidth = 0.1f;
    parameters.endWidth = 0.5f;
    parameters.cameraMatrix = lines.camera;
    MinMaxAABB bounds;
    parameters.outBounds = &bounds;
    parameters.outVertices = lines.vertices.data();
    for (auto _ : state)
    {
        for (const std::vector<Vector3f>& line : lines.points)
            BuildLineStrip(parameters, line.data(), kPoints);
        benchmark::DoNotOptimize(lines.vertices.data());
        benchmark::DoNotOptimize(bounds);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
    state.SetLabel("baseline BM_BareStripLoop");
}
BENCHMARK(BM_BuildLineStrip)->Unit(benchmark::kMicrosecond);

void BM_BareStripLoop(benchmark::State& state)
{
    Lines lines;
    const ColorRGBA32 color(255, 0, 0, 255);
    for (auto _ : state)
    {
        for (const std::vector<Vector3f>& line : lines.points)
        {
            LineVertex* out = lines.vertices.data();
            for (int i = 0; i < kPoints; i++)
            {
                const Vector3f c = lines.camera.MultiplyPoint3(line[(size_t)i]);
                out[2 * i] = LineVertex{c, color, Vector2f(0, 1)};
                out[2 * i + 1] = LineVertex{c, color, Vector2f(0, 0)};
            }
        }
        benchmark::DoNotOptimize(lines.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_BareStripLoop)->Unit(benchmark::kMicrosecond);
} // namespace
