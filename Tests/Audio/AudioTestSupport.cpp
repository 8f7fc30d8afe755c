/*
 * Supports the audio tests with fixtures, clip helpers, OpenAL queries and sound measures. A
 * fixture opens either the loopback or the silent device; the world fixture then adds an audio
 * manager and a time manager, and deletes them again before the device closes. Clips are made from
 * generated samples or written to an in-memory data file and loaded back. A test steps time with
 * Frame, then reads OpenAL's state or measures the sound that was played. Random numbers, frame
 * times and the silent device's clock are all fixed or moved by hand, so runs repeat.
 */
#include "Tests/Audio/AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/SilentAudioDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Built byte by byte, lowest first, so neither host byte order nor alignment matters: 01 02 00 00
// gives 513. The caller checks that four bytes are there.
UInt32 ReadU32(const UInt8* p)
{
    return (UInt32)p[0] | ((UInt32)p[1] << 8) | ((UInt32)p[2] << 16) | ((UInt32)p[3] << 24);
}

UInt16 ReadU16(const UInt8* p)
{
    return (UInt16)(p[0] | (p[1] << 8));
}
} // namespace

// Averages each left and right pair, so a sound equal in both channels keeps its level. An odd
// last value is dropped.
std::vector<float> MonoMix(const std::vector<float>& stereo)
{
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

// The device is opened through OpenDevice so that SilentAudioWorldTest can put its own device in
// place while the rest of the setup stays shared.
void LoopbackAudioTest::SetUp()
{
    OpenDevice();
}

void LoopbackAudioTest::OpenDevice()
{
    // The loopback device must be loaded before InitializeDevice, which opens the device.
    ASSERT_TRUE(LoadOpenALWithLoopbackDevice());
    AudioManager::InitializeDevice();
    ASSERT_TRUE(AudioManager::IsDeviceOpen());
}

namespace
{
// Shared by all silent tests in the process and not set back between them, so only differences in
// this time mean something.
std::atomic<double> gSilentTestSeconds{0.0};

double ReadSilentTestClock()
{
    return gSilentTestSeconds.load();
}

AudioDevice* StartTestSilentDevice(AudioDeviceStart& outcome)
{
    outcome = AudioDeviceStart::kStarted;
    return &GetTestSilentDevice();
}
} // namespace

// One device for the whole process, built at the first call. OpenDevice relies on getting the same
// address each time when it checks which device is active.
SilentAudioDevice& GetTestSilentDevice()
{
    static SilentAudioDevice device(&ReadSilentTestClock);
    return device;
}

// The load and the store are separate steps, so only one thread may advance the clock; others may
// read it meanwhile.
void AdvanceSilentTestClock(double seconds)
{
    gSilentTestSeconds.store(gSilentTestSeconds.load() + seconds);
}

void SilentAudioWorldTest::OpenDevice()
{
    // The start function must be replaced before InitializeDevice runs, or the silent test device
    // would not be the one started.
    InstallSeam<AudioDeviceServices>().startDevice = &StartTestSilentDevice;
    AudioManager::InitializeDevice();
    ASSERT_EQ(&GetAudioDevice(), &GetTestSilentDevice());
}

void LoopbackAudioTest::TearDown()
{
    AudioManager::CleanupDevice();
    ForgetLoopbackDevice();
}

void AudioWorldTest::SetUp()
{
    LoopbackAudioTest::SetUp();
    m_Manager = new AudioManager();
    SetManagerByIndex(ManagerTable::kAudioManager, m_Manager);
    m_Time = new TimeManager();
    // Each Update now moves time by 1/50 = 0.02 s, however long the test really takes. Expected
    // velocities depend on it: 0.1 units in a frame is 5 units per second.
    m_Time->SetCaptureFramerate(50);
    SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
}

// The order matters: objects go while both managers are still registered, each manager leaves the
// table before it is deleted, and the device closes last.
void AudioWorldTest::TearDown()
{
    // Children go with their root; what is gone already is skipped.
    for (SInt32 id : m_Objects)
        if (Object* object = InstanceIDToObject(id))
            UnpersistAndDeleteObject(object);
    SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
    UnpersistAndDeleteObject(m_Time);
    SetManagerByIndex(ManagerTable::kAudioManager, nullptr);
    UnpersistAndDeleteObject(m_Manager);
    LoopbackAudioTest::TearDown();
}

GameObject* AudioWorldTest::Make(const char* name, const Vector3f& position, const std::vector<std::string>& components)
{
    // Transform comes first because the position is set through it below, whatever other
    // components are asked for.
    std::vector<std::string> all = {"Transform"};
    all.insert(all.end(), components.begin(), components.end());
    GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, all);
    go->QueryComponent<Transform>()->SetPosition(position);
    return Keep(go);
}

AudioSource* AudioWorldTest::MakeSource(const char* name, const Vector3f& position)
{
    return Make(name, position, {"AudioSource"})->QueryComponent<AudioSource>();
}

// The sample count is seconds times kTestRate, rounded down; SetData gets the size in bytes, two
// for each sample.
AudioClip* AudioWorldTest::ToneClip(float seconds, float hz, float amplitude)
{
    AudioClip* clip = Keep(new AudioClip());
    const std::vector<UInt8> pcm = ToPCM16(MakeSine((int)(seconds * kTestRate), kTestRate, hz, amplitude));
    clip->SetData(kAudioFormatMono16, kTestRate, (int)pcm.size(), seconds, pcm.data());
    return clip;
}

// Runs one player frame: time, then the fixed steps that are due, then the per-frame pass. The
// callback moves things before the manager's FixedUpdate, so the same step measures the move.
void AudioWorldTest::Frame(const std::function<void()>& fixedStep)
{
    m_Time->Update();
    while (m_Time->AdvanceFixedStep())
    {
        if (fixedStep)
            fixedStep();
        m_Manager->FixedUpdate();
    }
    m_Manager->Update();
}

// Sets the factor by feeding the manager stored fields, as loading would. This also sets the
// volume to 1, so a test that wants another volume must set it afterwards.
void AudioWorldTest::SetDopplerFactor(float factor)
{
    // m_Volume, m_SpeedOfSound, "Doppler Factor".
    const float stored[3] = {1.0f, 343.3f, factor};
    std::vector<UInt8> bytes(sizeof(stored));
    std::memcpy(bytes.data(), stored, sizeof(stored));
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer transfer(cursor, 0);
    m_Manager->TransferFields(transfer);
    m_Manager->OnAfterLoad(1);
}

// The edit runs after AddObject and before Write, so a test can change the clip's type tree as it
// goes into the file. The clip gets file ID 1, which LoadClip asks for.
std::vector<UInt8> WriteClip(AudioClip& clip, bool bigEndian, const std::function<void(TypeTree&)>& edit)
{
    DataFileWriter::Options options;
    options.bigEndian = bigEndian;
    DataFileWriter writer(options);
    writer.AddObject(clip, 1);
    if (edit)
        edit(writer.GetTypeTree(ClassID_AudioClip));
    return writer.Write();
}

// Each call takes a fresh instance ID, the first being 810002, so loaded clips don't collide.
// Returns nullptr if the image doesn't open or object 1 is no AudioClip; otherwise both post-load
// steps have run.
AudioClip* LoadClip(const std::vector<UInt8>& image)
{
    static SInt32 nextInstanceID = 810000;
    nextInstanceID += 2;
    SerializedFile file;
    if (!file.OpenMemory("clip", image.data(), (SInt32)image.size(), 0))
        return nullptr;
    bool removed = false, byName = false;
    const TypeTree* tree = nullptr;
    AudioClip* clip =
        dynamic_object_cast<AudioClip>(file.LoadObjectData(1, nextInstanceID, removed, tree, byName));
    if (clip != nullptr)
    {
        clip->ValidateAfterLoad();
        clip->OnAfterLoad(1);
    }
    return clip;
}

// Tests render faster than real time, so a decoded stream could run dry before its played buffers
// are refilled. This waits until none is left to refill, the voice closes or ends, or 20 s pass; a
// timeout isn't reported.
void WaitForRefills(const AudioChannel& voice)
{
    if (voice.GetKind() != kAudioChannelDecodedStream)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (voice.IsOpen() && !voice.IsEnded() && GetAudioDevice().GetProcessedBuffers(voice.GetSource()) > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

float SourceFloat(unsigned source, int param)
{
    // If the query writes nothing, -1 comes back, which no gain or pitch can be.
    ALfloat value = -1.0f;
    AL().alGetSourcef(source, param, &value);
    return value;
}

// Returns OpenAL's own coordinates, where z has the opposite sign: an object at (1, 2, 3) reads as
// (1, 2, -3).
Vector3f SourceVector(unsigned source, int param)
{
    ALfloat value[3] = {-1.0f, -1.0f, -1.0f};
    AL().alGetSourcefv(source, param, value);
    return Vector3f(value);
}

int SourceState(unsigned source)
{
    // 0 is none of OpenAL's source states, so a failed query matches no expected state.
    ALint state = 0;
    AL().alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

Vector3f ListenerVector(int param)
{
    ALfloat value[3] = {-1.0f, -1.0f, -1.0f};
    AL().alGetListenerfv(param, value);
    return Vector3f(value);
}

void ListenerOrientation(Vector3f& forward, Vector3f& up)
{
    // OpenAL returns six floats, the forward vector and then the up vector.
    ALfloat value[6] = {};
    AL().alGetListenerfv(AL_ORIENTATION, value);
    forward = Vector3f(value);
    up = Vector3f(value + 3);
}

// Channel must be 0 or 1; channel 1 of frame 3 is value 7.
std::vector<float> StereoChannel(const std::vector<float>& stereo, int channel)
{
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = stereo[2 * i + (size_t)channel];
    return out;
}

std::vector<float> MakeSweep(int frames, int rate, float fromHz, float toHz, float amplitude)
{
    std::vector<float> out((size_t)frames);
    const double seconds = (double)frames / rate;
    double phase = 0.0;
    for (int i = 0; i < frames; i++)
    {
        const double t = (double)i / rate;
        const double hz = fromHz + (toHz - fromHz) * t / seconds;
        // The phase is summed step by step because the frequency changes; sin(2 * pi * hz * t)
        // with the current hz would sweep twice as far.
        phase += 2.0 * M_PI * hz / rate;
        out[(size_t)i] = amplitude * (float)std::sin(phase);
    }
    return out;
}

std::vector<float> MakeNoise(int frames, float amplitude)
{
    std::vector<float> out((size_t)frames);
    UInt32 state = 12345;
    for (float& v : out)
    {
        // A fixed seed and unsigned wraparound give the same noise each run. The top 24 bits,
        // divided by 2^23 and less 1, lie from -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        v = amplitude * ((float)(state >> 8) / (float)(1u << 23) - 1.0f);
    }
    return out;
}

std::vector<float> MakeSine(int frames, int rate, float hz, float amplitude)
{
    std::vector<float> out((size_t)frames);
    for (int i = 0; i < frames; i++)
        out[(size_t)i] = amplitude * (float)std::sin(2.0 * M_PI * hz * i / rate);
    return out;
}

std::vector<UInt8> ToPCM16(const std::vector<float>& samples)
{
    std::vector<UInt8> pcm(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++)
    {
        // Clamping comes first, as a louder sample would overflow 16 bits. 1 becomes 32767, -1
        // becomes -32767 and 0.5 becomes 16384.
        const SInt16 v = (SInt16)std::lround(std::fmax(-1.0f, std::fmin(1.0f, samples[i])) * 32767.0f);
        std::memcpy(&pcm[i * 2], &v, 2);
    }
    return pcm;
}

// 8-bit PCM is unsigned with silence at 128, so 1 becomes 255 and -1 becomes 1.
std::vector<UInt8> ToPCM8(const std::vector<float>& samples)
{
    std::vector<UInt8> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        pcm[i] = (UInt8)std::lround(128.0f + std::fmax(-1.0f, std::fmin(1.0f, samples[i])) * 127.0f);
    return pcm;
}

std::vector<float> FromPCM16(const std::vector<UInt8>& pcm)
{
    std::vector<float> out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
    {
        SInt16 v;
        std::memcpy(&v, &pcm[i * 2], 2);
        // Divides by 32768 where ToPCM16 multiplies by 32767, so 1 comes back as about 0.99997;
        // compare with a tolerance.
        out[i] = (float)v / 32768.0f;
    }
    return out;
}

double RMS(const float* samples, size_t count)
{
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < count; i++)
        sum += (double)samples[i] * samples[i];
    return std::sqrt(sum / (double)count);
}

double RMS(const std::vector<float>& samples)
{
    return RMS(samples.data(), samples.size());
}

// Normalised to between -1 and 1, so a difference in loudness alone doesn't lower it. If either
// side is all zero the result is 0.
double Correlation(const float* a, const float* b, size_t count)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < count; i++)
    {
        ab += (double)a[i] * b[i];
        aa += (double)a[i] * a[i];
        bb += (double)b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Finds how many samples late the reference starts in the signal. Of equal matches the smallest
// lag wins. If no window fits, it returns -1 and a correlation of -2.
int BestLag(const std::vector<float>& signal, const std::vector<float>& reference, int maxLag, size_t window,
            double* correlation)
{
    int best = -1;
    double bestValue = -2.0;
    for (int lag = 0; lag <= maxLag; lag++)
    {
        if ((size_t)lag + window > signal.size() || window > reference.size())
            break;
        const double c = Correlation(signal.data() + lag, reference.data(), window);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    if (correlation != nullptr)
        *correlation = bestValue;
    return best;
}

// The Goertzel algorithm: the power at one frequency without a full transform. Dividing by the
// squared count makes lengths comparable; a steady tone of amplitude 0.5 gives about 0.5 * 0.5 / 4
// = 0.0625.
double ToneEnergy(const float* samples, size_t count, int rate, float hz)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; i++)
    {
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return count > 0 ? power / ((double)count * (double)count) : 0.0;
}

// Returns samples.size() when nothing is strictly above the threshold, so check for that before
// using it as an index.
size_t FirstAbove(const std::vector<float>& samples, float threshold, size_t from)
{
    for (size_t i = from; i < samples.size(); i++)
        if (std::fabs(samples[i]) > threshold)
            return i;
    return samples.size();
}

// Walks the chunks up to the first data chunk; a format chunk must come before it, or the read
// fails. Samples are appended, so pass an empty wave, and ignore its contents on false.
bool ReadWaveFile(const std::string& path, WaveFile& wave)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        const UInt32 size = ReadU32(&bytes[at + 4]);
        const size_t body = at + 8;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && body + 16 <= bytes.size())
        {
            format = ReadU16(&bytes[body]);
            wave.channels = ReadU16(&bytes[body + 2]);
            wave.rate = (int)ReadU32(&bytes[body + 4]);
            bits = ReadU16(&bytes[body + 14]);
            if (format == 0xFFFE && size >= 40 && body + 26 <= bytes.size())
                format = ReadU16(&bytes[body + 24]); // the sub-format GUID's first word
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            // The writer may leave the size open; the data then runs to the end of the file.
            const size_t end = size == 0 || body + size > bytes.size() ? bytes.size() : body + size;
            if (format == 3 && bits == 32)
                for (size_t i = body; i + 4 <= end; i += 4)
                {
                    float v;
                    std::memcpy(&v, &bytes[i], 4);
                    wave.samples.push_back(v);
                }
            else if (format == 1 && bits == 16)
                for (size_t i = body; i + 2 <= end; i += 2)
                    wave.samples.push_back((float)(SInt16)ReadU16(&bytes[i]) / 32768.0f);
            else
                return false;
            return wave.channels > 0;
        }
        // Chunks start at even offsets and the size leaves out the padding byte: a 5-byte body
        // moves on by 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    return false;
}
