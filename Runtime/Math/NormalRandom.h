#pragma once
// A clamped normally distributed random value with a text form "mean:deviation<min:max>".
#include <cstddef>

#include "Runtime/Utilities/BasicTypes.h"

class NormalRandom
{
public:
    explicit NormalRandom(SInt32 seed);
    NormalRandom(SInt32 seed, const char* text);

    // Next gaussian sample scaled by the deviation, moved by the mean and clamped to the range.
    float Next();
    // Marsaglia's polar method over a 32-bit LCG; samples come in pairs.
    float NextGaussian();
    // Writes the text form; returns the characters written (as snprintf would).
    int ToString(char* buffer, size_t size) const;

    float GetValue() const { return m_Value; }
    float GetMean() const { return m_Mean; }
    float GetDeviation() const { return m_Deviation; }
    float GetMin() const { return m_Min; }
    float GetMax() const { return m_Max; }
    void SetMean(float mean) { m_Mean = mean; }
    void SetDeviation(float deviation) { m_Deviation = deviation; }
    void Set(float mean, float deviation) { m_Mean = mean; m_Deviation = deviation; }
    void Set(float mean, float deviation, float min, float max) { m_Mean = mean; m_Deviation = deviation; m_Min = min; m_Max = max; }
    // Parses into this object's own fields; returns the count of ParseNormalRandomText.
    int Parse(const char* text);
    bool HasRange() const { return !(m_Min <= -1e20f && m_Max >= 1e20f); }

    SInt32 m_State;
    float m_Mean;
    float m_Deviation;
    float m_Min;
    float m_Max;
    float m_Value;
    float m_Cached[2];
    UInt8 m_HasPending;
};

// Parses "mean[:deviation[<min:max>]]" (also "[min,max]"); returns the number of values read
// (0, 1, 2 or 4) and the end of the parsed text.
int ParseNormalRandomText(const char* text, const char** end, float* mean, float* deviation, float* min, float* max);
