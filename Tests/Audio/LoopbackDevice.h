#pragma once
// OpenAL Soft's loopback device behind the player's device start: output rendered on demand,
// deterministic, without a sound card. For the audio tests and benchmarks.
#include <vector>

#include "Runtime/Audio/OpenALFunctionTable.h"

// The rate of the loopback device and of most test sounds.
constexpr int kTestRate = 44100;

// Loads the real OpenAL, swaps the device start for OpenAL Soft's loopback device (stereo
// float at 44100 Hz, no HRTF) and has the run play on OpenAL: the audio manager's
// InitializeDevice then opens it.
bool LoadOpenALWithLoopbackDevice();
// Renders frames of the loopback device: interleaved stereo floats.
std::vector<float> RenderLoopback(int frames);
// Forgets the device (after the audio manager closed it); later runs are silent again.
void ForgetLoopbackDevice();
