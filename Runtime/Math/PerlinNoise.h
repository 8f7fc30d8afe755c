#pragma once
// Two-dimensional improved gradient noise (the third coordinate held at 0), evaluated on
// absolute coordinates, so it is mirror-symmetric about both axes. Raw values lie roughly in
// [-0.69, 0.79]; users map r to (r + 0.69) / 1.483.
class PerlinNoise
{
public:
    static float Noise(float x, float y);
};
