/*
 * Stores an axis-aligned rectangle as a corner and a size; the far edges are derived on request,
 * so moving x or y moves the whole rectangle.
 */
#pragma once
// Float rectangle: corner x, y and size width, height.

struct Rectf
{
    float x, y, width, height;

    constexpr Rectf() : x(0.0f), y(0.0f), width(0.0f), height(0.0f) {}
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}

    void Set(float inX, float inY, float inWidth, float inHeight) { x = inX; y = inY; width = inWidth; height = inHeight; }
    float GetRight() const { return x + width; }
    float GetBottom() const { return y + height; }
    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    // Clips this rectangle to other; an empty overlap keeps the corner and gets size 0.
    void IntersectInPlace(const Rectf& other)
    {
        // Both far edges are taken before x and y are overwritten, because width and height are
        // measured from the old corner.
        float right = x + width, bottom = y + height;
        float otherRight = other.x + other.width, otherBottom = other.y + other.height;
        float nx = x > other.x ? x : other.x;
        float ny = y > other.y ? y : other.y;
        float w = (right < otherRight ? right : otherRight) - nx;
        float h = (bottom < otherBottom ? bottom : otherBottom) - ny;
        x = nx;
        y = ny;
        // Without the clamp, disjoint rectangles would get a negative size: x 0, width 2 against x
        // 5, width 1 gives 2 - 5 = -3, stored as 0 with x at 5.
        width = w < 0.0f ? 0.0f : w;
        height = h < 0.0f ? 0.0f : h;
    }

    bool operator==(const Rectf& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
    bool operator!=(const Rectf& r) const { return !(*this == r); }
};

static_assert(sizeof(Rectf) == 16, "Rectf is four packed floats");
