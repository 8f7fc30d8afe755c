using System;
using ZorvaEngine;

// Probes of the audio calls (the helpers are BindingScripts.cs's).
public static partial class BindingProbe
{
    // Every setting reads back as the script stored it, values out of any sensible range too.
    public static string SourceSettings(AudioSource source)
    {
        source.volume = 0.5F;
        source.pitch = -2.0F;
        source.minVolume = 0.25F;
        source.maxVolume = 1.5F;
        source.rolloffFactor = 0.3F;
        source.loop = true;
        source.playOnAwake = false;
        source.ignoreListenerVolume = true;
        source.velocityUpdateMode = 7;
        string stored = F(source.volume) + " " + F(source.pitch) + " " + F(source.minVolume) + " " +
                        F(source.maxVolume) + " " + F(source.rolloffFactor) + " " + source.loop + " " +
                        source.playOnAwake + " " + source.ignoreListenerVolume + " " + source.velocityUpdateMode;
        source.velocityUpdateMode = (int)AudioVelocityUpdateMode.Auto;
        source.loop = false;
        source.ignoreListenerVolume = false;
        return stored + " | " + source.velocityUpdateMode + " " + source.loop + " " + source.ignoreListenerVolume;
    }

    // The same clip again keeps the source playing; no clip stops it.
    public static string ClipChanges(AudioSource source, AudioClip clip)
    {
        source.clip = clip;
        source.Play();
        string seen = source.isPlaying + " " + (source.clip == clip);
        source.clip = clip;
        seen += " | " + source.isPlaying;
        source.Pause();
        seen += " | " + source.isPlaying;
        source.Play();
        seen += " " + source.isPlaying;
        source.clip = null;
        return seen + " | " + source.isPlaying + " " + (source.clip == null);
    }

    public static string SourceOneShots(AudioSource source, AudioClip clip)
    {
        source.PlayOneShot(clip, 0.5F);
        source.PlayOneShot(clip);
        return Try(() => { source.PlayOneShot(null, 1.0F); return "played"; }) + " | " + F(clip.length) + " " +
               clip.isReadyToPlay;
    }

    public static string SourceClip(AudioSource source)
    {
        return Try(() => source.clip == null);
    }

    public static string ListenerSettings(AudioListener listener, float volume, bool pause, int mode)
    {
        AudioListener.volume = volume;
        AudioListener.pause = pause;
        listener.velocityUpdateMode = mode;
        return F(AudioListener.volume) + " " + AudioListener.pause + " " + listener.velocityUpdateMode;
    }

    // Destroyed objects: only the clip setter takes a dead clip (as none).
    public static string DeadAudioObjects(AudioSource source, AudioSource dead, AudioClip deadClip, AudioListener deadListener)
    {
        return Try(() => dead.volume) + " | " + Try(() => { dead.Play(); return "played"; }) + " | " +
               Try(() => deadListener.velocityUpdateMode) + " | " + Try(() => deadClip.length) + " | " +
               Try(() => { source.PlayOneShot(deadClip, 1.0F); return "played"; }) + " | " +
               Try(() => { source.clip = deadClip; return source.clip == null; });
    }

    // A download's streamed clip kept in a field, the way a game keeps what it downloaded.
    static AudioClip s_HeldClip;

    static WWW FinishedDownload(string url)
    {
        WWW www = new WWW(url);
        while (!www.isDone)
            System.Threading.Thread.Sleep(2);
        return www;
    }

    public static string HoldDownloadedClip(string url)
    {
        s_HeldClip = FinishedDownload(url).audioClip;
        return HeldClip();
    }

    public static string HeldClip()
    {
        return Try(() => F(s_HeldClip.length) + " " + s_HeldClip.isReadyToPlay);
    }

    // A whole download played as soon as it is done: the clip's length and readiness and
    // whether the source plays.
    public static string PlayDownloadedClip(AudioSource source, string url)
    {
        source.clip = FinishedDownload(url).audioClip;
        source.Play();
        return F(source.clip.length) + " " + source.clip.isReadyToPlay + " " + source.isPlaying;
    }

    // The same with the clip made of the whole file (oggVorbis).
    public static string PlayDownloadedOggVorbis(AudioSource source, string url)
    {
        source.clip = FinishedDownload(url).oggVorbis;
        source.Play();
        return F(source.clip.length) + " " + source.isPlaying;
    }

    // How games play a sound again: whether it played it.
    public static string PlayIfStopped(AudioSource source)
    {
        if (source.isPlaying)
            return "False";
        source.Play();
        return "True";
    }

    public static string Playing(AudioSource source)
    {
        return source.isPlaying + " " + source.clip.isReadyToPlay;
    }
}
