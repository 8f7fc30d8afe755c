#include "Runtime/Input/TimeManager.h"

#include <cmath>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
const float kMaximumDeltaTime = 0.33333334f;
const float kMinimumDeltaTime = 0.00001f;
const float kDefaultDeltaTime = 0.02f;
const float kStartupFixedDeltaTime = 0.02f;
// A fixed step outside these bounds is no game's setting but damage or a script's slip: an
// infinite or huge step stops physics and FixedUpdate for good, a tiny one runs so many
// steps per frame that the game never gets to draw.
const float kMinimumFixedDeltaTime = 0.0001f;
const float kMaximumFixedDeltaTime = 10.0f;
// The most fixed steps one frame runs; the time they could not cover is dropped, so a frame
// that came late cannot make the next one later still. Ordinary settings stay far below it
// (17 steps at the default step after the longest frame the clamp lets through).
const int kMaximumFixedStepsPerFrame = 2000;

double ReadClock()
{
    return ::GetRealtimeSinceStartup();
}
} // namespace

IMPLEMENT_CLASS(TimeManager)
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)

// Read values take effect in OnAfterLoad or ResetClocks, not here.
template <class TransferFunction> void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTimestep, "Fixed Timestep", 0x800);
    transfer.Transfer(m_TimeScale, "m_TimeScale", 0x800);
}

TimeManager* GetTimeManager()
{
    return static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager));
}

TimeManager::TimeManager()
{
    m_TimeScale = 1.0f;
    m_FixedTimestep = kStartupFixedDeltaTime;
    m_ActiveTimeScale = 1.0f;
    m_ReproductionMode = false;
    m_IsFixedStepActive = false;
    m_FixedTime.m_DeltaTime = kStartupFixedDeltaTime;
    m_FixedTime.m_SmoothDeltaTime = kStartupFixedDeltaTime;
    m_FixedTime.m_InvDeltaTime = 1.0f / kStartupFixedDeltaTime;
    ResetClocks();
}

void TimeManager::ApplyStoredFixedTimestep()
{
    SetFixedDeltaTime(m_FixedTimestep);
}

void TimeManager::ApplyStoredTimeScale()
{
    // A damaged or hand-edited "mainData" must not stop or poison the clock: NaN or
    // infinity would spread into every time value, and a negative scale runs time back.
    // Zero is a legitimate paused start.
    if (!(m_TimeScale >= 0.0f && std::isfinite(m_TimeScale)))
    {
        ErrorString(FormatToString("Stored time scale must be a finite value of 0 or more (got %g); keeping %g.",
                                   (double)m_TimeScale, (double)m_ActiveTimeScale));
        return;
    }
    m_ActiveTimeScale = m_TimeScale;
}

bool TimeManager::SetFixedDeltaTime(float value)
{
    // Also refuses NaN. A step of 0 or less would never let the fixed time catch up with
    // the frame time, so the frame step's fixed-step loop would not end.
    if (!(value >= kMinimumFixedDeltaTime && value <= kMaximumFixedDeltaTime))
    {
        ErrorString(FormatToString("Fixed time step must be between %g and %g seconds (got %g); keeping %g.",
                                   (double)kMinimumFixedDeltaTime, (double)kMaximumFixedDeltaTime, (double)value,
                                   (double)m_FixedTime.m_DeltaTime));
        return false;
    }
    m_FixedTime.m_DeltaTime = value;
    m_FixedTime.m_SmoothDeltaTime = value;
    m_FixedTime.m_InvDeltaTime = 1.0f / value;
    return true;
}

void TimeManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    ApplyStoredTimeScale();
    ApplyStoredFixedTimestep();
}

void TimeManager::ResetClocks()
{
    ApplyStoredTimeScale();
    ApplyStoredFixedTimestep();

    m_DynamicTime.m_CurFrameTime = 0.0;
    m_DynamicTime.m_LastFrameTime = 0.0;
    m_DynamicTime.m_DeltaTime = kDefaultDeltaTime;
    m_DynamicTime.m_InvDeltaTime = 50.0f;
    m_DynamicTime.m_SmoothDeltaTime = 0.0f;

    m_FixedTime.m_CurFrameTime = 0.0;
    m_FixedTime.m_LastFrameTime = 0.0;

    m_ActiveTime = m_DynamicTime;
    m_IsFixedStepActive = false;

    m_FirstFrame = true;
    m_UseDefaultStep = true;
    m_FirstFixedStep = true;

    m_FrameCount = 0;
    m_RenderFrameCount = 0;
    m_CaptureFramerate = 0;

    const double clock = ReadClock();
    m_ZeroTime = clock;
    m_StartupClock = clock;
    m_LevelLoadOffset = 0.0;
    m_RecordedRealtime = 0.0;
}

void TimeManager::Update()
{
    m_FixedStepsThisFrame = 0;
    m_FrameCount++;
    m_RenderFrameCount++;

    const double current = m_DynamicTime.m_CurFrameTime;
    const double clock = ReadClock();
    double newTime;
    bool tookRealTime = false;

    if (m_CaptureFramerate > 0)
    {
        const float step = (1.0f / (float)m_CaptureFramerate) * m_ActiveTimeScale;
        newTime = current + step;
    }
    else if (m_FirstFrame)
    {
        // The first frame after a reset keeps time 0 and the reset's delta.
        m_FirstFrame = false;
        return;
    }
    else if (m_UseDefaultStep)
    {
        m_UseDefaultStep = false;
        const float step = kDefaultDeltaTime * m_ActiveTimeScale;
        newTime = current + step;
    }
    else
    {
        const double realTime = clock - m_ZeroTime;
        m_RecordedRealtime = realTime;
        const double elapsed = realTime - current;
        if (elapsed > (double)kMaximumDeltaTime)
        {
            const float step = kMaximumDeltaTime * m_ActiveTimeScale;
            newTime = current + step;
        }
        else if (elapsed < (double)kMinimumDeltaTime)
        {
            newTime = current + (double)kMinimumDeltaTime;
        }
        else if (std::fabs(m_ActiveTimeScale - 1.0f) < 1e-6f)
        {
            newTime = realTime;
            tookRealTime = true;
        }
        else
        {
            const float step = (float)elapsed * m_ActiveTimeScale;
            newTime = current + step;
        }
    }

    m_DynamicTime.m_LastFrameTime = current;
    m_DynamicTime.m_CurFrameTime = newTime;
    m_DynamicTime.m_DeltaTime = (float)(newTime - current);

    const float delta = m_DynamicTime.m_DeltaTime;
    m_DynamicTime.m_InvDeltaTime = delta > kMinimumDeltaTime ? 1.0f / delta : 1.0f;

    if (m_DynamicTime.m_SmoothDeltaTime == 0.0f)
        m_DynamicTime.m_SmoothDeltaTime = delta;
    else
        m_DynamicTime.m_SmoothDeltaTime = 0.2f * delta + 0.8f * m_DynamicTime.m_SmoothDeltaTime;

    m_ActiveTime = m_DynamicTime;
    m_IsFixedStepActive = false;

    // Re-based so that the next frame measures only the real time since this one: time
    // lost to the upper clamp is not made up later.
    if (!tookRealTime)
        m_ZeroTime = clock - m_DynamicTime.m_CurFrameTime;
}

bool TimeManager::AdvanceFixedStep()
{
    const double step = (double)m_FixedTime.m_DeltaTime;
    const double next = m_FixedTime.m_CurFrameTime + step;
    const bool caughtUp = next > m_DynamicTime.m_CurFrameTime && !m_FirstFixedStep;
    if (caughtUp || m_FixedStepsThisFrame >= kMaximumFixedStepsPerFrame)
    {
        if (!caughtUp)
        {
            // Whole steps are dropped, so the fixed time stays on its grid and lags the frame
            // by less than one step, as after any frame.
            const double behind = std::floor((m_DynamicTime.m_CurFrameTime - m_FixedTime.m_CurFrameTime) / step);
            m_FixedTime.m_CurFrameTime += behind * step;
        }
        m_ActiveTime = m_DynamicTime;
        m_IsFixedStepActive = false;
        return false;
    }
    m_FixedStepsThisFrame++;

    m_FixedTime.m_LastFrameTime = m_FixedTime.m_CurFrameTime;
    if (!m_FirstFixedStep)
        m_FixedTime.m_CurFrameTime = next;
    m_ActiveTime = m_FixedTime;
    m_IsFixedStepActive = true;
    m_FirstFixedStep = false;
    return true;
}

void TimeManager::SetTimeScale(float value)
{
    if (!(value >= 0.01f && value < 100.0f))
    {
        ErrorStringAt("Time.timeScale is out of range. Needs to be between 0.01 and 100.", "Runtime/Input/TimeManager",
                      275);
        return;
    }
    m_ActiveTimeScale = value;
    SetDirty();
}

double TimeManager::GetRealtimeSinceStartup() const
{
    if (m_ReproductionMode)
        return m_RecordedRealtime;
    return ReadClock() - m_StartupClock;
}

void TimeManager::SetReplayedFrameTime(const TimeHolder& dynamicTime, double recordedRealtime)
{
    // A replayed frame stands in for Update: it starts a frame's count of fixed steps too.
    m_FixedStepsThisFrame = 0;
    m_DynamicTime = dynamicTime;
    m_RecordedRealtime = recordedRealtime;
    m_ActiveTime = m_DynamicTime;
}
