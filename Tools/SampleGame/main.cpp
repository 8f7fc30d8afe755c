// zorva-samplegame: builds a game's data folder from a scene description.
//   zorva-samplegame <description> <data folder>
// writes "<data folder>/mainData" (the global managers, the game's script assets and the
// first level) and "<data folder>/level%d" for every further level.
//
// The description is plain text, one statement a line ('#' starts a comment):
//   assembly <file>            the game assembly, relative to the data folder
//   dialog <0|1|2>             the player settings' configuration dialog: never, always, with Alt
//   level <name>               starts a level (the first is stored in "mainData")
//   object <name>              starts a game object of the current level
//   position <x> <y> <z>       its transform's local position
//   rotation <x> <y> <z> <w>   its local rotation
//   scale <x> <y> <z>          its local scale
//   script <class>             adds a behaviour of that script class of the game assembly
//   component <class>          adds an engine component of that class with its defaults
//   light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]
//                              adds a light, casting shadows when asked
//   networkview <scene ID> [off|reliable|unreliable]   adds a network view with that scene
//                              view ID, observing the object's transform (reliable by default)
//   mesh ring <radius> <thickness> <segments> <sides>   writes a mesh asset, named after the
//                              object, into the level's file and shows it on the object: a
//                              mesh filter and a mesh renderer with the built-in diffuse material
//   animation <position|rotation|scale> <time> <x> <y> <z>   a key of the object's animation
//                              clip (rotation keys in Euler angles, degrees), written with the
//                              object's name into the level's file and played in a loop by an
//                              animation component; keys of one channel in increasing time
//   sound <hum|knock> <frequency> <seconds>   writes a sound asset, made from a formula, into
//                              the level's file and plays it from an audio source on the object:
//                              a hum (two sines, a fifth apart) loops from the start, a knock (a
//                              decaying sine with a little noise) waits for a script to play it
//   heightmap <size> <height> <resolution> [bare]   writes a terrain asset, a square of that size with
//                              that many samples a side (rounded as terrains round it), flat in
//                              its first half along both axes and rising into hills up to that
//                              height beyond, into the level's file; the object gets a terrain
//                              collider of it and (unless 'bare') a mesh of the same heights with
//                              the built-in diffuse material. A terrain collider's height field starts at the
//                              world's origin whatever its transform: place the object there.
//   guiskin <name>             writes a GUI skin asset of that name into the level's file: a
//                              script object of the built-in "GUISkin" script whose font is
//                              the built-in font
//   field <type> <name> <value> a script field of the last behaviour, stored by name:
//       bool int float double string (rest of the line), vector2 vector3 vector4 rect
//       quaternion color matrix (2, 3, 4, 4, 4, 4, 16 numbers; a matrix column by column),
//       layermask <bits>, ints / floats <numbers...>, strings <words...>,
//       gameobject / transform <object name> (an object of the same level);
//       nested <name> <class> ... end: the fields between are those of a nested object;
//       nestedarray <name> <class> <count> ... next ... end: an array of nested objects,
//       the fields of each element in turn (written once, for the layout, when count is 0)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tools/DataFile/DataFileScriptFields.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
struct ObjectDescription
{
    std::string name;
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf::identity;
    Vector3f scale = Vector3f(1, 1, 1);
    std::vector<std::string> scripts;
    // Engine components by class name, in order; lights with their settings.
    std::vector<std::string> components;
    struct LightDescription
    {
        int type = 0;
        ColorRGBA color = ColorRGBA(1, 1, 1, 1);
        float intensity = 1;
        float range = 10;
        int shadowType = 0; // none, hard, soft
    };
    std::vector<LightDescription> lights;
    // Network views: scene view ID and synchronisation mode.
    std::vector<std::pair<UInt32, int>> networkViews;
    // A ring mesh (radius, thickness, segments, sides) when 'hasMesh'.
    bool hasMesh = false;
    float ringRadius = 1, ringThickness = 0.25f;
    int ringSegments = 16, ringSides = 8;
    // Animation keys per channel (position, rotation in degrees, scale): (time, value).
    std::vector<std::pair<float, Vector3f>> keys[3];
    // Sounds: shape ("hum" or "knock"), frequency in hertz, length in seconds.
    struct SoundDescription
    {
        std::string shape;
        float frequency = 440;
        float seconds = 1;
    };
    std::vector<SoundDescription> sounds;
    // A heightmap (size, height, samples a side) when 'hasHeightmap'.
    bool hasHeightmap = false;
    // False for a heightmap written as its terrain and collider alone, without the mesh that
    // draws it ('heightmap ... bare').
    bool terrainDrawn = true;
    float terrainSize = 16, terrainHeight = 2;
    int terrainResolution = 33;
    // The name of a GUI skin asset written with the object's assets; none when empty.
    std::string skinName;
    // Per script: its fields as (type, name, value text).
    std::vector<std::vector<std::vector<std::string>>> fields;
};

struct LevelDescription
{
    std::string name;
    std::vector<ObjectDescription> objects;
};

struct GameDescription
{
    std::string assembly;
    std::vector<LevelDescription> levels;
    // The player settings' configuration-dialog setting; -1 keeps the settings' default.
    int dialog = -1;
};

bool Fail(const std::string& path, int line, const std::string& what)
{
    fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, what.c_str());
    return false;
}

const std::map<std::string, HandWrittenFields::FloatRecord>& FloatRecords()
{
    static const std::map<std::string, HandWrittenFields::FloatRecord> records = {
        {"vector2", HandWrittenFields::kVector2},       {"vector3", HandWrittenFields::kVector3},
        {"vector4", HandWrittenFields::kVector4},       {"rect", HandWrittenFields::kRect},
        {"quaternion", HandWrittenFields::kQuaternion}, {"matrix", HandWrittenFields::kMatrix4x4},
        {"color", HandWrittenFields::kColor}};
    return records;
}

template <class T> std::vector<T> Numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<T> values;
    T value;
    while (in >> value)
        values.push_back(value);
    return values;
}

bool CheckField(const std::string& type, const std::string& value)
{
    const std::vector<double> numbers = Numbers<double>(value);
    auto record = FloatRecords().find(type);
    if (record != FloatRecords().end())
        return (int)numbers.size() == HandWrittenFields::FloatCount(record->second);
    if (type == "bool" || type == "int" || type == "float" || type == "double" || type == "layermask")
        return numbers.size() == 1;
    if (type == "nestedarray")
    {
        std::istringstream in(value);
        std::string className;
        int count = -1;
        return (in >> className >> count) && count >= 0;
    }
    if (type == "nested")
        return !value.empty();
    if (type == "end" || type == "next")
        return true;
    return type == "string" || type == "ints" || type == "floats" || type == "strings" || type == "gameobject" ||
           type == "transform";
}

// Writes one described field; references name a game object of the level (path IDs of the
// game object and of its transform).
void WriteField(HandWrittenFields& out, const std::vector<std::string>& field,
                const std::map<std::string, SInt32>& gameObjectPathIDs, std::vector<bool>& openArrays)
{
    const std::string& type = field[0];
    const std::string& name = field[1];
    const std::string& value = field[2];
    auto record = FloatRecords().find(type);
    if (record != FloatRecords().end())
        out.Floats(name, record->second, Numbers<float>(value).data());
    else if (type == "bool")
        out.Bool(name, Numbers<int>(value).at(0) != 0);
    else if (type == "int")
        out.Int(name, Numbers<SInt32>(value).at(0));
    else if (type == "float")
        out.Float(name, Numbers<float>(value).at(0));
    else if (type == "double")
        out.Double(name, Numbers<double>(value).at(0));
    else if (type == "layermask")
        out.LayerMask(name, Numbers<UInt32>(value).at(0));
    else if (type == "string")
        out.String(name, value);
    else if (type == "nested")
    {
        out.BeginNested(name, value);
        openArrays.push_back(false);
    }
    else if (type == "nestedarray")
    {
        std::istringstream in(value);
        std::string className;
        SInt32 count = 0;
        in >> className >> count;
        out.BeginNestedArray(name, className, count);
        openArrays.push_back(true);
        return;
    }
    else if (type == "next")
        out.NextElement();
    else if (type == "end")
    {
        // Closes whichever was opened last: a nested object or an array of them.
        if (!openArrays.empty() && openArrays.back())
            out.EndNestedArray();
        else
            out.EndNested();
        if (!openArrays.empty())
            openArrays.pop_back();
        return;
    }
    else if (type == "ints")
        out.IntArray(name, Numbers<SInt32>(value));
    else if (type == "floats")
        out.FloatArray(name, Numbers<float>(value));
    else if (type == "strings")
        out.StringArray(name, Numbers<std::string>(value));
    else
    {
        auto found = gameObjectPathIDs.find(value);
        const SInt32 pathID = found == gameObjectPathIDs.end() ? 0 : found->second + (type == "transform" ? 1 : 0);
        out.Reference(name, type == "transform" ? "Transform" : "GameObject", 0, pathID);
    }
}

bool ReadDescription(const std::string& path, GameDescription& game)
{
    std::ifstream in(path);
    if (!in)
        return Fail(path, 0, "cannot read the description");
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text))
    {
        lineNumber++;
        const size_t comment = text.find('#');
        if (comment != std::string::npos)
            text.resize(comment);
        std::istringstream line(text);
        std::string keyword;
        if (!(line >> keyword))
            continue;
        std::string rest;
        std::getline(line >> std::ws, rest);
        std::istringstream numbers(rest);
        ObjectDescription* object =
            game.levels.empty() || game.levels.back().objects.empty() ? nullptr : &game.levels.back().objects.back();

        if (keyword == "assembly")
            game.assembly = rest;
        else if (keyword == "level")
            game.levels.push_back(LevelDescription{rest, {}});
        else if (keyword == "dialog")
        {
            if (!(numbers >> game.dialog) || game.dialog < 0 || game.dialog > 2)
                return Fail(path, lineNumber, "'dialog <0|1|2>' expected");
        }
        else if (keyword == "object")
        {
            if (game.levels.empty())
                return Fail(path, lineNumber, "an object before any level");
            game.levels.back().objects.emplace_back();
            game.levels.back().objects.back().name = rest;
        }
        else if (object == nullptr)
            return Fail(path, lineNumber, "'" + keyword + "' outside an object");
        else if (keyword == "position" || keyword == "scale")
        {
            Vector3f& v = keyword == "position" ? object->position : object->scale;
            if (!(numbers >> v.x >> v.y >> v.z))
                return Fail(path, lineNumber, "three numbers expected");
        }
        else if (keyword == "rotation")
        {
            Quaternionf& q = object->rotation;
            if (!(numbers >> q.x >> q.y >> q.z >> q.w))
                return Fail(path, lineNumber, "four numbers expected");
        }
        else if (keyword == "script")
        {
            object->scripts.push_back(rest);
            object->fields.emplace_back();
        }
        else if (keyword == "component")
        {
            // The transform comes with every object, and behaviours with their script.
            const int classID = Object::LookupClassIDByName(rest.c_str());
            if (classID <= 0 || !Object::IsDerivedFromClassID(classID, ClassID_Component) ||
                classID == ClassID_Transform || Object::IsDerivedFromClassID(classID, ClassID_MonoBehaviour))
                return Fail(path, lineNumber, "no engine component '" + rest + "'");
            // Abstract classes, and those this player does not build yet, have no factory.
            const ClassTypeInfo* info = Object::FindClassTypeInfo(classID);
            if (info == nullptr || info->isAbstract || info->factory == nullptr)
                return Fail(path, lineNumber, "the component '" + rest + "' cannot be made");
            object->components.push_back(rest);
        }
        else if (keyword == "networkview")
        {
            std::istringstream words(rest);
            long long id = -1;
            std::string mode = "reliable";
            words >> id >> mode;
            const std::map<std::string, int> modes = {{"off", 0}, {"reliable", 1}, {"unreliable", 2}};
            if (id <= 0 || id > 0x7FFFFFFF || modes.count(mode) == 0)
                return Fail(path, lineNumber, "networkview needs a scene ID above 0 and off, reliable or unreliable");
            object->networkViews.push_back({(UInt32)id, modes.at(mode)});
        }
        else if (keyword == "light")
        {
            std::string type;
            ObjectDescription::LightDescription light;
            ColorRGBA& c = light.color;
            const char* const usage =
                "'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected";
            if (!(numbers >> type >> c.r >> c.g >> c.b >> light.intensity >> light.range) ||
                (type != "directional" && type != "point"))
                return Fail(path, lineNumber, usage);
            std::string shadows, shadowType, extra;
            if (numbers >> shadows)
            {
                if (shadows != "shadows" || !(numbers >> shadowType) || (shadowType != "hard" && shadowType != "soft") ||
                    (numbers >> extra))
                    return Fail(path, lineNumber, usage);
                light.shadowType = shadowType == "hard" ? 1 : 2;
            }
            light.type = type == "directional" ? Light::kDirectional : Light::kPoint;
            object->lights.push_back(light);
        }
        else if (keyword == "mesh")
        {
            std::string shape;
            if (!(numbers >> shape >> object->ringRadius >> object->ringThickness >> object->ringSegments >>
                  object->ringSides) ||
                shape != "ring" || object->hasMesh || object->hasHeightmap)
                return Fail(path, lineNumber, "one 'mesh ring <radius> <thickness> <segments> <sides>' expected");
            // Enough to look round, few enough to stay a small file.
            if (object->ringSegments < 3 || object->ringSegments > 128 || object->ringSides < 3 ||
                object->ringSides > 128)
                return Fail(path, lineNumber, "segments and sides from 3 to 128");
            object->hasMesh = true;
        }
        else if (keyword == "animation")
        {
            static const char* const kChannels[] = {"position", "rotation", "scale"};
            std::string channel;
            float time = 0;
            Vector3f value;
            std::string extra;
            if (!(numbers >> channel >> time >> value.x >> value.y >> value.z) || (numbers >> extra))
                return Fail(path, lineNumber, "'animation <position|rotation|scale> <time> <x> <y> <z>' expected");
            int index = 0;
            while (index < 3 && channel != kChannels[index])
                index++;
            if (index == 3)
                return Fail(path, lineNumber, "the channels are position, rotation and scale");
            auto& keys = object->keys[index];
            if (!std::isfinite(time) || time < 0 || (!keys.empty() && time <= keys.back().first))
                return Fail(path, lineNumber, "key times start at 0 or later and increase");
            keys.push_back({time, value});
        }
        else if (keyword == "sound")
        {
            ObjectDescription::SoundDescription sound;
            std::string extra;
            if (!(numbers >> sound.shape >> sound.frequency >> sound.seconds) || (numbers >> extra) ||
                (sound.shape != "hum" && sound.shape != "knock"))
                return Fail(path, lineNumber, "'sound <hum|knock> <frequency> <seconds>' expected");
            // Audible, and short enough to stay a small file.
            if (!(sound.frequency >= 20 && sound.frequency <= 10000) || !(sound.seconds > 0 && sound.seconds <= 5))
                return Fail(path, lineNumber, "a frequency from 20 to 10000 hertz and up to 5 seconds");
            object->sounds.push_back(sound);
        }
        else if (keyword == "heightmap")
        {
            std::string extra, more;
            if (!(numbers >> object->terrainSize >> object->terrainHeight >> object->terrainResolution) ||
                ((numbers >> extra) && extra != "bare") || (numbers >> more) || object->hasHeightmap ||
                object->hasMesh)
                return Fail(path, lineNumber, "one 'heightmap <size> <height> <resolution> [bare]' expected");
            object->terrainDrawn = extra != "bare";
            // Drawn as one mesh: at most 129 samples a side, within 16-bit vertex indices.
            if (!(object->terrainSize > 0 && object->terrainSize <= 1000) ||
                !(object->terrainHeight > 0 && object->terrainHeight <= 100) || object->terrainResolution < 17 ||
                object->terrainResolution > 129)
                return Fail(path, lineNumber, "a size up to 1000, a height up to 100 and 17 to 129 samples a side");
            object->hasHeightmap = true;
        }
        else if (keyword == "guiskin")
        {
            if (rest.empty() || !object->skinName.empty())
                return Fail(path, lineNumber, "one 'guiskin <name>' expected");
            object->skinName = rest;
        }
        else if (keyword == "field")
        {
            std::string type, name, value;
            numbers >> type;
            if (type != "end" && type != "next")
                numbers >> name;
            if (object->scripts.empty() || !numbers)
                return Fail(path, lineNumber, "'field <type> <name> <value>' after a script expected");
            std::getline(numbers >> std::ws, value);
            if (!CheckField(type, value))
                return Fail(path, lineNumber, "bad value for a field of type '" + type + "'");
            object->fields.back().push_back({type, name, value});
        }
        else
            return Fail(path, lineNumber, "unknown statement '" + keyword + "'");
    }
    if (game.levels.empty())
        return Fail(path, lineNumber, "no level");
    return true;
}

// Everything made for writing; destroyed once the files are written.
std::vector<Object*> gMade;

template <class T> T* Make()
{
    T* object = new T();
    object->ResetToDefaults();
    gMade.push_back(object);
    return object;
}

// A mesh of one triangle list, named after its object.
Mesh* MakeMesh(const std::string& name, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& normals,
               const std::vector<Vector2f>& uvs, const std::vector<SInt32>& triangles)
{
    Mesh* mesh = Make<Mesh>();
    mesh->SetName(name);
    const int count = (int)positions.size();
    mesh->SetVertices(positions.data(), count);
    mesh->SetNormals(normals.data(), count);
    mesh->SetUV(uvs.data(), count);
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles(triangles.data(), (int)triangles.size(), 0, false);
    mesh->RecalculateBounds();
    return mesh;
}

// A ring around the local y axis: 'segments' steps around the ring, 'sides' around its tube,
// with normals and texture coordinates (u around the ring, v around the tube).
Mesh* MakeRing(const ObjectDescription& description)
{
    const int segments = description.ringSegments, sides = description.ringSides;
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<SInt32> triangles;
    const float twoPi = 6.28318530718f;
    for (int i = 0; i <= segments; i++)
    {
        const float a = twoPi * (float)i / (float)segments;
        const Vector3f out(std::cos(a), 0, std::sin(a));
        for (int j = 0; j <= sides; j++)
        {
            const float b = twoPi * (float)j / (float)sides;
            const Vector3f normal = out * std::cos(b) + Vector3f(0, std::sin(b), 0);
            positions.push_back(out * description.ringRadius + normal * description.ringThickness);
            normals.push_back(normal);
            uvs.push_back(Vector2f((float)i / (float)segments, (float)j / (float)sides));
        }
    }
    const int row = sides + 1;
    for (int i = 0; i < segments; i++)
        for (int j = 0; j < sides; j++)
        {
            const SInt32 a = i * row + j, b = (i + 1) * row + j;
            // Wound so that the outside of the tube is the front.
            for (SInt32 index : {a, a + 1, b, b, a + 1, b + 1})
                triangles.push_back(index);
        }
    return MakeMesh(description.name, positions, normals, uvs, triangles);
}

// A looping clip of the object's keys, sampled from smooth curves; the object's own transform.
AnimationClip* MakeClip(const ObjectDescription& description)
{
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName(description.name);
    for (int channel = 0; channel < 3; channel++)
    {
        const auto& keys = description.keys[channel];
        if (keys.empty())
            continue;
        if (channel == 1)
        {
            AnimationCurve<Quaternionf> curve;
            const float toRadians = 3.14159265358979f / 180.0f;
            for (const auto& [time, degrees] : keys)
                curve.InsertKey(Keyframe<Quaternionf>(time, EulerToQuaternion(degrees * toRadians)));
            curve.SmoothAllTangents();
            clip->AddRotationCurve(curve, "");
            continue;
        }
        AnimationCurve<Vector3f> curve;
        for (const auto& [time, value] : keys)
            curve.InsertKey(Keyframe<Vector3f>(time, value));
        curve.SmoothAllTangents();
        if (channel == 0)
            clip->AddPositionCurve(curve, "");
        else
            clip->AddScaleCurve(curve, "");
    }
    // Rotation keys become the shortest turns between them.
    clip->EnsureQuaternionContinuity();
    return clip;
}

// A sound from its formula, as 16-bit mono samples at 22050 Hz. A hum is a whole number of
// cycles of its lower tone, so that it loops without a click; a knock dies away.
AudioClip* MakeSound(const ObjectDescription& description, const ObjectDescription::SoundDescription& sound)
{
    const int rate = 22050;
    const float twoPi = 6.28318530718f;
    const bool hum = sound.shape == "hum";
    float seconds = sound.seconds;
    if (hum)
        seconds = std::max(1.0f, std::round(sound.frequency * seconds)) / sound.frequency;
    const int count = std::max(1, (int)std::lround(seconds * rate));
    std::vector<SInt16> samples((size_t)count);
    UInt32 noise = 22222;
    for (int i = 0; i < count; i++)
    {
        const float t = (float)i / (float)rate;
        float value;
        if (hum)
            value = 0.3f * std::sin(twoPi * sound.frequency * t) + 0.15f * std::sin(twoPi * 1.5f * sound.frequency * t);
        else
        {
            noise = noise * 1664525u + 1013904223u;
            const float grain = (float)(noise >> 8) / 8388608.0f - 1.0f;
            value = std::exp(-t * 14.0f) * (0.7f * std::sin(twoPi * sound.frequency * t) + 0.2f * grain);
        }
        samples[(size_t)i] = (SInt16)std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
    }
    AudioClip* clip = Make<AudioClip>();
    clip->SetName(description.name + " " + sound.shape);
    clip->SetData(kAudioFormatMono16, rate, count * (int)sizeof(SInt16), (float)count / (float)rate,
                  reinterpret_cast<const UInt8*>(samples.data()));
    return clip;
}

float SmoothStep(float from, float to, float x)
{
    const float r = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
    return r * r * (3 - 2 * r);
}

// Hills: nothing in the first half of the square along both axes, then a rise over a quarter of
// it to rolling tops, sloping down to nothing at the edge u = 0 too. Heights are fractions of
// the terrain's height; u and v run from 0 to 1.
float HillHeight(float u, float v)
{
    const float rise = SmoothStep(0.5f, 0.75f, std::max(u, v)) * SmoothStep(0.0f, 0.3f, u);
    const float rolls = 0.5f + 0.5f * std::sin(u * 17.0f) * std::cos(v * 11.0f);
    return rise * (0.55f + 0.45f * rolls);
}

TerrainData* MakeTerrain(const ObjectDescription& description)
{
    TerrainData* terrain = Make<TerrainData>();
    terrain->SetName(description.name);
    Heightmap& map = terrain->GetHeightmap();
    map.SetResolution(description.terrainResolution);
    map.SetSize(Vector3f(description.terrainSize, description.terrainHeight, description.terrainSize));
    const int w = map.GetWidth(), h = map.GetHeight();
    std::vector<float> heights((size_t)w * (size_t)h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            heights[(size_t)y * (size_t)w + (size_t)x] = HillHeight((float)x / (float)(w - 1), (float)y / (float)(h - 1));
    map.SetHeights(0, 0, w, h, heights.data(), false);
    return terrain;
}

// The terrain's samples as a mesh in the terrain's own frame (x and z from 0 to its size), with
// the heightmap's normals and one texture repeat per unit.
Mesh* MakeTerrainMesh(const ObjectDescription& description, const TerrainData& terrain)
{
    const Heightmap& map = terrain.GetHeightmap();
    const int w = map.GetWidth(), h = map.GetHeight();
    const Vector3f scale = map.GetScale();
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const float u = (float)x / (float)(w - 1), v = (float)y / (float)(h - 1);
            positions.push_back(Vector3f((float)x * scale.x, map.GetHeight(x, y), (float)y * scale.z));
            normals.push_back(map.GetInterpolatedNormal(u, v));
            uvs.push_back(Vector2f((float)x * scale.x, (float)y * scale.z));
        }
    std::vector<SInt32> triangles;
    for (int y = 0; y + 1 < h; y++)
        for (int x = 0; x + 1 < w; x++)
        {
            const SInt32 a = y * w + x, b = a + w;
            // Counter-clockwise seen from above.
            for (SInt32 index : {a, b, a + 1, a + 1, b, b + 1})
                triangles.push_back(index);
        }
    return MakeMesh(description.name, positions, normals, uvs, triangles);
}

// The built-in resource file, and the path IDs of its default diffuse material, the script
// of GUI skins and the default font.
const char* const kBuiltinResources = "library/zorva default resources";
const SInt32 kDefaultDiffusePathID = 10302;
const SInt32 kSkinScriptPathID = 12001;
const SInt32 kDefaultFontPathID = 10102;

// Adds a level's game objects (and the assets they alone use) to a writer from path ID
// 'nextPathID' on. 'builtinMaterial' stands for the built-in diffuse material.
bool AddLevel(DataFileWriter& writer, const LevelDescription& level, SInt32& nextPathID,
              const std::map<std::string, MonoScript*>& scripts, const Object& builtinMaterial)
{
    // The level's reference to the built-in resource file, added when first needed.
    SInt32 builtinFileID = 0;
    const auto builtinFile = [&writer, &builtinFileID]() {
        if (builtinFileID == 0)
        {
            ExternalFileReference builtin;
            builtin.pathName = kBuiltinResources;
            builtinFileID = writer.AddExternal(builtin);
        }
        return builtinFileID;
    };
    for (const ObjectDescription& description : level.objects)
        if (description.hasMesh || description.hasHeightmap)
        {
            writer.MapExternalObject(builtinMaterial.GetInstanceID(), builtinFile(), kDefaultDiffusePathID);
            break;
        }

    // Game objects by name, for the reference fields; the fields are written once all are placed.
    auto gameObjectPathIDs = std::make_shared<std::map<std::string, SInt32>>();
    for (const ObjectDescription& description : level.objects)
    {
        GameObject* go = Make<GameObject>();
        go->SetName(description.name);
        // Components go with their game object.
        Transform* transform = new Transform();
        transform->ResetToDefaults();
        go->AddComponentInternal(transform);
        transform->SetLocalPosition(description.position);
        transform->SetLocalRotation(description.rotation);
        transform->SetLocalScale(description.scale);
        std::vector<Object*> components{transform};
        std::vector<Object*> assets;
        auto addComponent = [&](const std::string& className) -> Object* {
            Object* component = Object::CreateInstanceOfClass(Object::LookupClassIDByName(className.c_str()), 0);
            if (component == nullptr)
                return nullptr;
            component->ResetToDefaults();
            go->AddComponentInternal(static_cast<Component*>(component));
            components.push_back(component);
            return component;
        };
        for (const std::string& className : description.components)
            if (addComponent(className) == nullptr)
            {
                fprintf(stderr, "cannot make a %s\n", className.c_str());
                return false;
            }
        for (const ObjectDescription::LightDescription& settings : description.lights)
        {
            Light* light = static_cast<Light*>(addComponent("Light"));
            light->SetType(settings.type);
            light->SetColor(settings.color);
            light->SetIntensity(settings.intensity);
            light->SetRange(settings.range);
            light->SetShadowType(settings.shadowType);
        }
        for (const auto& [sceneID, mode] : description.networkViews)
        {
            NetworkView* view = static_cast<NetworkView*>(addComponent("NetworkView"));
            NetworkViewID viewID;
            viewID.SetSceneID(sceneID);
            view->SetViewID(viewID);
            view->SetStateSynchronization(mode);
            view->SetObserved(transform);
        }
        if (description.hasHeightmap && !description.terrainDrawn)
        {
            TerrainData* terrain = MakeTerrain(description);
            assets.push_back(terrain);
            static_cast<TerrainCollider*>(addComponent("TerrainCollider"))->SetTerrainData(terrain->GetInstanceID());
        }
        else if (description.hasMesh || description.hasHeightmap)
        {
            Mesh* mesh;
            if (description.hasHeightmap)
            {
                TerrainData* terrain = MakeTerrain(description);
                assets.push_back(terrain);
                static_cast<TerrainCollider*>(addComponent("TerrainCollider"))->SetTerrainData(terrain->GetInstanceID());
                mesh = MakeTerrainMesh(description, *terrain);
            }
            else
                mesh = MakeRing(description);
            assets.push_back(mesh);
            static_cast<MeshFilter*>(addComponent("MeshFilter"))->SetSharedMesh(PPtr<Mesh>(mesh));
            MeshRenderer* renderer = static_cast<MeshRenderer*>(addComponent("MeshRenderer"));
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(builtinMaterial.GetInstanceID(), 0);
        }
        if (!description.keys[0].empty() || !description.keys[1].empty() || !description.keys[2].empty())
        {
            AnimationClip* clip = MakeClip(description);
            assets.push_back(clip);
            Animation* animation = static_cast<Animation*>(addComponent("Animation"));
            animation->SetClip(clip);
            animation->AddClip(*clip);
            animation->SetWrapMode(kWrapModeLoop);
            animation->SetPlayAutomatically(true);
        }
        for (const ObjectDescription::SoundDescription& sound : description.sounds)
        {
            AudioClip* clip = MakeSound(description, sound);
            assets.push_back(clip);
            AudioSource* source = static_cast<AudioSource*>(addComponent("AudioSource"));
            source->SetClip(clip);
            source->SetLoop(sound.shape == "hum");
            source->SetPlayOnAwake(sound.shape == "hum");
        }
        const size_t firstBehaviour = components.size();
        for (const std::string& className : description.scripts)
        {
            MonoBehaviour* behaviour = new MonoBehaviour();
            behaviour->ResetToDefaults();
            go->AddComponentInternal(behaviour);
            behaviour->SetScript(scripts.at(className)->GetInstanceID());
            components.push_back(behaviour);
        }
        gameObjectPathIDs->emplace(description.name, nextPathID);
        writer.AddObject(*go, nextPathID++);
        for (size_t i = 0; i < components.size(); i++)
        {
            const SInt32 pathID = nextPathID++;
            writer.AddObject(*components[i], pathID);
            // The behaviours come last, in script order. The tool loads no script: their
            // fields are written by hand, by name.
            if (i >= firstBehaviour && !description.fields[i - firstBehaviour].empty())
            {
                std::vector<std::vector<std::string>> fields = description.fields[i - firstBehaviour];
                writer.AppendHandWrittenFields(pathID, [fields, gameObjectPathIDs](HandWrittenFields& out) {
                    std::vector<bool> openArrays;
                    for (const std::vector<std::string>& field : fields)
                        WriteField(out, field, *gameObjectPathIDs, openArrays);
                });
            }
        }
        for (Object* asset : assets)
            writer.AddObject(*asset, nextPathID++);
        if (!description.skinName.empty())
        {
            // The skin's script is the one the player makes in memory at the built-in file's
            // path ID; the script object stands in for it and is never written.
            MonoScript* skinScript = Make<MonoScript>();
            writer.MapExternalObject(skinScript->GetInstanceID(), builtinFile(), kSkinScriptPathID);
            MonoBehaviour* skin = Make<MonoBehaviour>();
            skin->SetScript(skinScript->GetInstanceID());
            skin->SetName(description.skinName);
            const SInt32 pathID = nextPathID++;
            // A script object's layout depends on its script: it carries a tree of its own.
            writer.AddObject(*skin, pathID, true);
            const SInt32 fontFile = builtinFile();
            writer.AppendHandWrittenFields(pathID, [fontFile](HandWrittenFields& out) {
                out.Reference("font", "Font", fontFile, kDefaultFontPathID);
            });
        }
    }
    return true;
}

int Build(const GameDescription& game, const std::string& folder)
{
    // The global managers, each at path ID slot + 1.
    DataFileWriter mainData;
    MonoManager* monoManager = nullptr;
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
    {
        Object* manager = Object::CreateInstanceOfClass(Object::LookupClassIDByName(GetManagerClassName(slot)), 0);
        if (manager == nullptr)
        {
            fprintf(stderr, "cannot make the manager %s\n", GetManagerClassName(slot));
            return 1;
        }
        manager->ResetToDefaults();
        gMade.push_back(manager);
        if (BuildSettings* build = dynamic_object_cast<BuildSettings>(manager))
        {
            std::vector<std::string> names;
            for (const LevelDescription& level : game.levels)
                names.push_back(level.name);
            build->SetLevels(names);
        }
        if (MonoManager* mono = dynamic_object_cast<MonoManager>(manager))
            monoManager = mono;
        if (PlayerSettings* settings = dynamic_object_cast<PlayerSettings>(manager); settings && game.dialog >= 0)
            settings->displayResolutionDialog = game.dialog;
        mainData.AddObject(*manager, slot + 1);
    }

    // One script asset per class the levels use.
    const std::string identifier = game.assembly.substr(game.assembly.find_last_of('/') + 1);
    std::map<std::string, MonoScript*> scripts;
    std::map<std::string, SInt32> scriptPathIDs;
    SInt32 nextPathID = 100;
    for (const LevelDescription& level : game.levels)
        for (const ObjectDescription& object : level.objects)
            for (const std::string& className : object.scripts)
            {
                if (scripts.count(className))
                    continue;
                MonoScript* script = Make<MonoScript>();
                script->SetName(className);
                script->Init("", className, identifier, false);
                scripts[className] = script;
                scriptPathIDs[className] = nextPathID;
                mainData.AddObject(*script, nextPathID++);
            }
    if (monoManager != nullptr && !game.assembly.empty())
    {
        // Index 0 is the engine assembly, 1 the editor's (never in a player), then the game's.
        monoManager->GetAssemblyNames() = {"", "", game.assembly};
        monoManager->GetAssemblyIdentifiers() = {"", "", identifier};
        for (const auto& entry : scripts)
            monoManager->GetScripts().insert(MonoScriptRef{entry.second->GetInstanceID()});
    }

    // Stands in for the built-in material in references; never written itself.
    Zorva::Material* builtinMaterial = Make<Zorva::Material>();
    nextPathID = 1000;
    if (!AddLevel(mainData, game.levels[0], nextPathID, scripts, *builtinMaterial))
        return 1;
    int status = 0;
    if (!mainData.WriteToFile(folder + "/mainData"))
    {
        fprintf(stderr, "cannot write %s/mainData\n", folder.c_str());
        status = 1;
    }
    for (size_t i = 1; i < game.levels.size(); i++)
    {
        DataFileWriter levelFile;
        // The script assets live in "mainData"; a level refers to them there.
        ExternalFileReference external;
        external.pathName = "mainData";
        const SInt32 fileID = levelFile.AddExternal(external);
        for (const auto& entry : scripts)
            levelFile.MapExternalObject(entry.second->GetInstanceID(), fileID, scriptPathIDs[entry.first]);
        SInt32 next = 1;
        if (!AddLevel(levelFile, game.levels[i], next, scripts, *builtinMaterial))
            return 1;
        const std::string path = folder + "/level" + std::to_string(i - 1);
        if (!levelFile.WriteToFile(path))
        {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    for (auto it = gMade.rbegin(); it != gMade.rend(); ++it)
        UnpersistAndDeleteObject(*it);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: zorva-samplegame <description> <data folder>\n");
        return 2;
    }
    // The engine's services as the batch player has them (scripts of the built-in list among
    // them), without a display.
    ComposePlayer(PlayerMode::kBatch);
    Object::RegisterAllClasses();
    GameDescription game;
    if (!ReadDescription(argv[1], game))
        return 1;
    return Build(game, argv[2]);
}
