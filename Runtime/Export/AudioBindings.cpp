// Handlers of ZorvaEngine.AudioSource, ZorvaEngine.AudioListener and ZorvaEngine.AudioClip.
// Declarations and registration are generated from Runtime/Export/InternalCalls.txt.
//
// No audio call raises anything but NullReferenceException, and none logs: out-of-range
// values (negative volumes, unknown velocity modes) are stored as the script gave them.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
AudioSource* Source(MonoObject* self)
{
    return ResolveWrapperAs<AudioSource>(self);
}

AudioListener* Listener(MonoObject* self)
{
    return ResolveWrapperAs<AudioListener>(self);
}

AudioClip* AudioClipOf(MonoObject* self)
{
    return ResolveWrapperAs<AudioClip>(self);
}

} // namespace

// ---- ZorvaEngine.AudioSource ----

float AudioSource_get_volume(MonoObject* self)
{
    return Source(self)->GetVolume();
}
void AudioSource_set_volume(MonoObject* self, float value)
{
    Source(self)->SetVolume(value);
}
float AudioSource_get_pitch(MonoObject* self)
{
    return Source(self)->GetPitch();
}
void AudioSource_set_pitch(MonoObject* self, float value)
{
    Source(self)->SetPitch(value);
}
float AudioSource_get_minVolume(MonoObject* self)
{
    return Source(self)->GetMinVolume();
}
void AudioSource_set_minVolume(MonoObject* self, float value)
{
    Source(self)->SetMinVolume(value);
}
float AudioSource_get_maxVolume(MonoObject* self)
{
    return Source(self)->GetMaxVolume();
}
void AudioSource_set_maxVolume(MonoObject* self, float value)
{
    Source(self)->SetMaxVolume(value);
}
float AudioSource_get_rolloffFactor(MonoObject* self)
{
    return Source(self)->GetRolloffFactor();
}
void AudioSource_set_rolloffFactor(MonoObject* self, float value)
{
    Source(self)->SetRolloffFactor(value);
}
ScriptingBool AudioSource_get_loop(MonoObject* self)
{
    return ToScriptingBool(Source(self)->GetLoop());
}
void AudioSource_set_loop(MonoObject* self, ScriptingBool value)
{
    Source(self)->SetLoop(value != 0);
}
ScriptingBool AudioSource_get_playOnAwake(MonoObject* self)
{
    return ToScriptingBool(Source(self)->GetPlayOnAwake());
}
void AudioSource_set_playOnAwake(MonoObject* self, ScriptingBool value)
{
    Source(self)->SetPlayOnAwake(value != 0);
}
ScriptingBool AudioSource_get_ignoreListenerVolume(MonoObject* self)
{
    return ToScriptingBool(Source(self)->GetIgnoreListenerVolume());
}
void AudioSource_set_ignoreListenerVolume(MonoObject* self, ScriptingBool value)
{
    Source(self)->SetIgnoreListenerVolume(value != 0);
}
int AudioSource_get_velocityUpdateMode(MonoObject* self)
{
    return Source(self)->GetVelocityUpdateMode();
}
void AudioSource_set_velocityUpdateMode(MonoObject* self, int value)
{
    Source(self)->SetVelocityUpdateMode(value);
}
ScriptingBool AudioSource_get_isPlaying(MonoObject* self)
{
    return ToScriptingBool(Source(self)->IsPlaying());
}

MonoObject* AudioSource_get_clip(MonoObject* self)
{
    AudioClip* clip = Source(self)->GetClip();
    return clip != nullptr ? ObjectToManaged(clip) : nullptr;
}

// A null or dead clip means no clip (stopping a source that had one); only a dead source
// raises.
void AudioSource_set_clip(MonoObject* self, MonoObject* value)
{
    AudioClip* clip = dynamic_object_cast<AudioClip>(ResolveManagedWrapperOrNull(value));
    Source(self)->SetClip(clip);
}

void AudioSource_Play(MonoObject* self)
{
    Source(self)->Play();
}
void AudioSource_Stop(MonoObject* self)
{
    Source(self)->Stop();
}
void AudioSource_Pause(MonoObject* self)
{
    Source(self)->Pause();
}

// Unlike the clip setter, a missing clip is the script's error: the clip is resolved (and
// raises) before the source.
void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    AudioClip* shot = AudioClipOf(clip);
    Source(self)->PlayOneShot(shot, volumeScale);
}

// ---- ZorvaEngine.AudioListener ----
// Volume and pause are the audio manager's, whichever listener (if any) scripts ask.

float AudioListener_get_volume()
{
    const AudioManager* manager = GetAudioManager();
    return manager != nullptr ? manager->GetVolume() : 0.0f;
}
void AudioListener_set_volume(float value)
{
    if (AudioManager* manager = GetAudioManager())
        manager->SetVolume(value);
}
ScriptingBool AudioListener_get_pause()
{
    const AudioManager* manager = GetAudioManager();
    return ToScriptingBool(manager != nullptr && manager->GetPause());
}
void AudioListener_set_pause(ScriptingBool value)
{
    if (AudioManager* manager = GetAudioManager())
        manager->SetPause(value != 0);
}
int AudioListener_get_velocityUpdateMode(MonoObject* self)
{
    return Listener(self)->GetVelocityUpdateMode();
}
void AudioListener_set_velocityUpdateMode(MonoObject* self, int value)
{
    Listener(self)->SetVelocityUpdateMode(value);
}

// ---- ZorvaEngine.AudioClip ----

float AudioClip_get_length(MonoObject* self)
{
    return AudioClipOf(self)->GetLength();
}
ScriptingBool AudioClip_get_isReadyToPlay(MonoObject* self)
{
    return ToScriptingBool(AudioClipOf(self)->IsReadyToPlay());
}
