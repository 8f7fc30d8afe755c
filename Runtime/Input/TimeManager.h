#pragma once
// The engine's clock: turns elapsed real time into game time once per frame (scaled,
// clamped, smoothed), hands out fixed steps and counts frames.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/BasicTypes.h"

class TimeManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager, 5)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct TimeHolder
    {
        double m_CurFrameTime;
        double m_LastFrameTime;
        float m_DeltaTime;
        float m_SmoothDeltaTime;
        float m_InvDeltaTime;
    };

    TimeManager();

    void OnAfterLoad(int mode) override;

    // Once per frame, at the start of the frame step.
    virtual void Update();
    // Called by the frame step until it answers false; fixed work follows each true answer.
    // At most 2000 steps a frame: the time a frame's steps could not cover is dropped.
    bool AdvanceFixedStep();

    void ResetClocks();
    void ResetLevelLoadTime() { m_LevelLoadOffset = -m_DynamicTime.m_CurFrameTime; }
    // The first frame after a pause change does not count the paused time.
    void UseDefaultStepNextFrame() { m_UseDefaultStep = true; }
    void MarkFirstFrame() { m_FirstFrame = true; }

    // Refuses a step that is not finite or lies outside 0.0001 to 10 seconds (NaN included),
    // with an error: the fixed-step loop of the frame step could never catch up with it or
    // never run. Returns whether the value was taken.
    bool SetFixedDeltaTime(float value);
    void SetTimeScale(float value);
    void SetCaptureFramerate(int rate) { m_CaptureFramerate = rate; }

    double GetCurTime() const { return m_ActiveTime.m_CurFrameTime; }
    float GetTime() const { return (float)m_ActiveTime.m_CurFrameTime; }
    float GetTimeSinceLevelLoad() const { return (float)(m_ActiveTime.m_CurFrameTime + m_LevelLoadOffset); }
    float GetDeltaTime() const { return m_ActiveTime.m_DeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.m_SmoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.m_InvDeltaTime; }
    float GetFixedTime() const { return (float)m_FixedTime.m_CurFrameTime; }
    double GetFixedCurTime() const { return m_FixedTime.m_CurFrameTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.m_DeltaTime; }
    float GetTimeScale() const { return m_ActiveTimeScale; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderFrameCount() const { return m_RenderFrameCount; }
    int GetCaptureFramerate() const { return m_CaptureFramerate; }
    bool IsUsingFixedTimeStep() const { return m_IsFixedStepActive; }
    double GetLevelLoadOffset() const { return m_LevelLoadOffset; }

    // The recorded realtime while a reproduction log runs, so that a replay sees the
    // recorded values; otherwise the clock since the last reset.
    double GetRealtimeSinceStartup() const;
    void SetReproductionMode(bool active) { m_ReproductionMode = active; }
    bool IsReproductionMode() const { return m_ReproductionMode; }

    // The frame record of the reproduction log.
    const TimeHolder& GetDynamicTimeState() const { return m_DynamicTime; }
    const TimeHolder& GetFixedTimeState() const { return m_FixedTime; }
    double GetRecordedRealtime() const { return m_RecordedRealtime; }
    // Replaces the frame's dynamic state with a replayed one; the fixed state, the zero
    // reference and the frame counts stay.
    void SetReplayedFrameTime(const TimeHolder& dynamicTime, double recordedRealtime);

    // Stored settings ("Fixed Timestep", m_TimeScale); applied by OnAfterLoad and ResetClocks.
    float GetFixedTimestepSetting() const { return m_FixedTimestep; }
    float GetTimeScaleSetting() const { return m_TimeScale; }
    void SetStoredSettings(float fixedTimestep, float timeScale)
    {
        m_FixedTimestep = fixedTimestep;
        m_TimeScale = timeScale;
    }

private:
    void ApplyStoredFixedTimestep();
    void ApplyStoredTimeScale();

    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;

    float m_FixedTimestep; // serialized as "Fixed Timestep"
    float m_TimeScale;     // serialized; the run-time scale below starts from it
    float m_ActiveTimeScale;

    bool m_FirstFrame;
    bool m_UseDefaultStep;
    bool m_FirstFixedStep;
    bool m_IsFixedStepActive;
    bool m_ReproductionMode;

    SInt32 m_FrameCount;
    SInt32 m_RenderFrameCount;
    SInt32 m_CaptureFramerate;
    SInt32 m_FixedStepsThisFrame = 0;

    double m_ZeroTime;         // clock reading at which game time would have been 0
    double m_StartupClock;     // clock reading at the last reset
    double m_LevelLoadOffset;  // minus the frame time at the last level load
    double m_RecordedRealtime; // clock minus zero reference at the last real-time frame
};

// The manager in its table slot; null while the slot is empty.
TimeManager* GetTimeManager();
