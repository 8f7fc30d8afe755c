/*
 * Draws clamped normal samples from a seeded 32-bit generator and converts their parameters to and
 * from text. Next shapes the raw output of NextGaussian, which makes two samples at a time and
 * holds the second back for the following call. Held samples are raw, so a changed mean, deviation
 * or range already applies to them.
 */
#include "Runtime/Math/NormalRandom.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// These bounds mean no limit. HasRange in the header compares against the same 1e20 values, so
// both places must change together.
const float kNoMin = -1e20f;
const float kNoMax = 1e20f;
}

NormalRandom::NormalRandom(SInt32 seed)
    : m_State(seed), m_Mean(1.0f), m_Deviation(0.0f), m_Min(kNoMin), m_Max(kNoMax), m_Value(0.0f), m_Cached{0.0f, 0.0f},
      m_HasPending(0)
{
}

NormalRandom::NormalRandom(SInt32 seed, const char* text) : NormalRandom(seed)
{
    Parse(text);
}

int NormalRandom::Parse(const char* text)
{
    const char* end;
    return ParseNormalRandomText(text, &end, &m_Mean, &m_Deviation, &m_Min, &m_Max);
}

float NormalRandom::NextGaussian()
{
    if (m_HasPending)
    {
        m_HasPending = 0;
        return m_Cached[1];
    }
    // 32-bit wrap-around, done unsigned so that the overflow is defined.
    UInt32 state = (UInt32)m_State;
    auto uniform = [&state]() {
        state = state * 214013u + 2531011u;
        int r = (int)((state >> 16) & 0x7FFF);
        // r spans 0 to 32767, mapped to -1 to 1. A zero would need r = 16383.5, so s is never 0
        // below.
        return (float)r * 3.0518509e-5f * 2.0f - 1.0f;
    };
    float u1, u2, s;
    do
    {
        u1 = uniform();
        u2 = uniform();
        // Points outside the unit circle are redrawn, because log(s) must be negative for the
        // square root.
        s = u1 * u1 + u2 * u2;
    } while (!(s < 1.0f));
    m_State = (SInt32)state;
    float m = std::sqrt(-2.0f * std::log(s) / s);
    m_Cached[0] = u1 * m;
    m_Cached[1] = u2 * m;
    m_HasPending = 1;
    return m_Cached[0];
}

float NormalRandom::Next()
{
    float v = NextGaussian() * m_Deviation + m_Mean;
    // A NaN sample fails the comparison and becomes m_Min.
    v = v > m_Min ? v : m_Min;
    v = v < m_Max ? v : m_Max;
    m_Value = v;
    return v;
}

int NormalRandom::ToString(char* buffer, size_t size) const
{
    if (m_Deviation != 0.0f)
    {
        if (!HasRange())
            return std::snprintf(buffer, size, "%0.3f:%0.3f", m_Mean, m_Deviation);
    }
    else if (!HasRange())
        return std::snprintf(buffer, size, "%0.3f", m_Mean);
    // A range is written with its deviation even when that is 0, since the parser accepts a range
    // only after a deviation.
    return std::snprintf(buffer, size, "%0.3f:%0.3f<%0.3f:%0.3f>", m_Mean, m_Deviation, m_Min, m_Max);
}

int ParseNormalRandomText(const char* text, const char** end, float* mean, float* deviation, float* min, float* max)
{
    *min = kNoMin;
    *max = kNoMax;
    char* after;
    double value = std::strtod(text, &after);
    if (after == text)
    {
        *mean = 0.0f;
        *end = text;
        return 0;
    }
    *mean = (float)value;
    const char* p = after;

    *deviation = 0.0f;
    if (*p != ':')
    {
        *end = p;
        return 1;
    }
    // In "5:x" no deviation follows, so end stays on the colon and only the mean counts.
    const char* devText = p + 1;
    value = std::strtod(devText, &after);
    if (after == devText)
    {
        *end = p;
        return 1;
    }
    *deviation = (float)value;
    const char* afterDeviation = after;
    p = after;

    if (*p == '[' || *p == '<')
    {
        const char* minText = p + 1;
        value = std::strtod(minText, &after);
        // An empty side means no limit: "1:0.5<:3>" yields minimum -1e20, maximum 3 and a count of
        // 4.
        bool minEmpty = after == minText;
        if (!minEmpty)
            *min = (float)value;
        p = after;
        if (*p == ',' || *p == ':')
        {
            const char* maxText = p + 1;
            value = std::strtod(maxText, &after);
            bool maxEmpty = after == maxText;
            p = after;
            if (*p == ']' || *p == '>')
            {
                *min = minEmpty ? kNoMin : *min;
                *max = maxEmpty ? kNoMax : (float)value;
                *end = p + 1;
                return 4;
            }
        }
    }
    *end = afterDeviation;
    return 2;
}
