/*
 * Checks how animation clips and tracks are stored: their type trees, the exact bytes of the
 * positional form in both byte orders, reading by position, by name and from data files, and what
 * happens to damaged input. FillClip builds the shared sample clip, PutCurve spells out the bytes
 * a curve must give, and ExpectSameClip compares a clip that was read with its source. Tests that
 * go through data files use AnimationClipFileTest, which owns the persistent manager and the
 * loaded objects. Several tests index FillClip's records directly, so their order and sizes must
 * stay in step with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/NewAnimationTrack.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Animation/CurveTestSupport.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// The tree is built from a live object, so it shows the layout the class has now; the by-name
// tests also pass it to the reader as the description of the stored bytes.
TypeTree TreeOf(Object& object)
{
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    return tree;
}

std::string Describe(Object& object)
{
    return DescribeTreeWithMetaFlags(TreeOf(object));
}

std::vector<UInt8> Bytes(Object& object, bool swapped)
{
    std::vector<UInt8> bytes;
    // Swapped means the byte order opposite to this machine's, so both orders are covered wherever
    // the tests run.
    if (swapped)
        SaveObjectToBytesSwapped(object, bytes, 0);
    else
        SaveObjectToBytes(object, bytes, 0);
    return bytes;
}

// A clip with a record of every kind, uneven key times, slopes and modes, and a script.
void FillClip(AnimationClip& clip, SInt32 scriptID)
{
    // The four-letter name and the two rotation keys fix byte offsets used by
    // DamagedCountsAreRefusedBeforeAnythingIsAllocated. The name takes 4 + 4 = 8 bytes, for
    // example, so the rotation record count sits at 8. Changing either one means working those
    // offsets out again.
    clip.SetName("Walk");
    clip.SetSampleRate(30.0f);
    AnimationCurve<Quaternionf> rotation;
    rotation.SetKeys({Keyframe<Quaternionf>(0.0f, Quaternionf(0.1f, 0.2f, 0.3f, 0.9f), Quaternionf(1, 2, 3, 4),
                                            Quaternionf(5, 6, 7, 8)),
                      Keyframe<Quaternionf>(0.75f, Quaternionf(-0.5f, 0.5f, 0.5f, 0.5f))});
    // The rotation sets only its mode before the first key and the position only its mode after
    // the last. Whatever the default is, at least one of the two curves then differs between its
    // ends, so a reader that swaps the modes is caught.
    rotation.SetPreInfinity(kInternalPingPong);
    clip.AddRotationCurve(rotation, "Hips/Spine");
    AnimationCurve<Vector3f> position;
    position.SetKeys({Keyframe<Vector3f>(0.25f, Vector3f(1, 2, 3), Vector3f(-1, -2, -3), Vector3f(4, 5, 6))});
    position.SetPostInfinity(kInternalRepeat);
    clip.AddPositionCurve(position, "");
    // A curve without keys still gets a record, which covers a key count of zero.
    clip.AddScaleCurve(AnimationCurve<Vector3f>(), "Hips");
    AnimationCurve<float> range;
    range.SetKeys({FKey(0.0f, 1.0f, 0.5f, -0.5f), FKey(2.0f, 3.0f, 7.0f, 8.0f), FKey(2.5f, -4.0f)});
    // The order matters: tests take float record 0 as the one without a script and record 1 as the
    // one that refers to scriptID. Passing 0 as scriptID leaves both references null.
    clip.SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Range", &range);
    clip.SetCurve("", 114, PPtr<MonoScript>(scriptID, 0), "speed", &range);
}

void ExpectSameCurve(const AnimationCurve<float>& a, const AnimationCurve<float>& b)
{
    // A failed ASSERT_EQ leaves only this helper, before the loop can index past the shorter
    // curve; the calling test goes on.
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    for (int i = 0; i < a.GetKeyCount(); i++)
    {
        // Floats are compared exactly, without a tolerance, so a key holding NaN would fail even
        // against itself.
        EXPECT_EQ(a.GetKey(i).time, b.GetKey(i).time);
        EXPECT_EQ(a.GetKey(i).value, b.GetKey(i).value);
        EXPECT_EQ(a.GetKey(i).inSlope, b.GetKey(i).inSlope);
        EXPECT_EQ(a.GetKey(i).outSlope, b.GetKey(i).outSlope);
    }
    EXPECT_EQ(a.GetPreInfinity(), b.GetPreInfinity());
    EXPECT_EQ(a.GetPostInfinity(), b.GetPostInfinity());
}

// Float curves pick the plain overload above, so this one serves vectors and quaternions. Wrapping
// == in EXPECT_TRUE asks for no way to print T, but a failure does not show the two values.
template <class T> void ExpectSameCurve(const AnimationCurve<T>& a, const AnimationCurve<T>& b)
{
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    for (int i = 0; i < a.GetKeyCount(); i++)
    {
        EXPECT_EQ(a.GetKey(i).time, b.GetKey(i).time);
        EXPECT_TRUE(a.GetKey(i).value == b.GetKey(i).value);
        EXPECT_TRUE(a.GetKey(i).inSlope == b.GetKey(i).inSlope);
        EXPECT_TRUE(a.GetKey(i).outSlope == b.GetKey(i).outSlope);
    }
    EXPECT_EQ(a.GetPreInfinity(), b.GetPreInfinity());
    EXPECT_EQ(a.GetPostInfinity(), b.GetPostInfinity());
}

// Equal stored state; script references compared through the given mapping of the source's ID.
void ExpectSameClip(const AnimationClip& read, const AnimationClip& source, SInt32 expectedScriptID)
{
    EXPECT_EQ(read.GetName(), source.GetName());
    EXPECT_EQ(read.GetSampleRate(), source.GetSampleRate());
    // The sizes have to agree first, because the loops below run over the read clip's count and
    // index the source with it.
    ASSERT_EQ(read.GetRotationCurves().size(), source.GetRotationCurves().size());
    ASSERT_EQ(read.GetPositionCurves().size(), source.GetPositionCurves().size());
    ASSERT_EQ(read.GetScaleCurves().size(), source.GetScaleCurves().size());
    ASSERT_EQ(read.GetFloatCurves().size(), source.GetFloatCurves().size());
    for (size_t i = 0; i < read.GetRotationCurves().size(); i++)
    {
        EXPECT_EQ(read.GetRotationCurves()[i].path, source.GetRotationCurves()[i].path);
        ExpectSameCurve(read.GetRotationCurves()[i].curve, source.GetRotationCurves()[i].curve);
    }
    for (size_t i = 0; i < read.GetPositionCurves().size(); i++)
    {
        EXPECT_EQ(read.GetPositionCurves()[i].path, source.GetPositionCurves()[i].path);
        ExpectSameCurve(read.GetPositionCurves()[i].curve, source.GetPositionCurves()[i].curve);
    }
    for (size_t i = 0; i < read.GetScaleCurves().size(); i++)
    {
        EXPECT_EQ(read.GetScaleCurves()[i].path, source.GetScaleCurves()[i].path);
        ExpectSameCurve(read.GetScaleCurves()[i].curve, source.GetScaleCurves()[i].curve);
    }
    for (size_t i = 0; i < read.GetFloatCurves().size(); i++)
    {
        const AnimationClip::FloatCurve& r = read.GetFloatCurves()[i];
        const AnimationClip::FloatCurve& s = source.GetFloatCurves()[i];
        EXPECT_EQ(r.path, s.path);
        EXPECT_EQ(r.attribute, s.attribute);
        EXPECT_EQ(r.classID, s.classID);
        // A null reference must stay null, while any other must read as expectedScriptID: 1234
        // after a plain byte round trip, or the ID the manager gives the script when a data file
        // is loaded.
        EXPECT_EQ(r.script.GetInstanceID(), s.script.GetInstanceID() == 0 ? 0 : expectedScriptID);
        ExpectSameCurve(r.curve, s.curve);
    }
}

// The curve's keys in the positional form: count, then time, value, in and out of each.
template <class T> void PutCurve(ByteBuilder& b, const AnimationCurve<T>& curve)
{
    // An empty curve still takes 12 bytes: the zero count and the two infinity modes.
    b.S32(curve.GetKeyCount());
    for (const Keyframe<T>& key : curve.GetKeys())
    {
        b.F32(key.time);
        for (const T* v : {&key.value, &key.inSlope, &key.outSlope})
            for (int c = 0; c < CurveValueTraits<T>::kComponents; c++)
                b.F32(CurveValueTraits<T>::Component(*v, c));
    }
    b.S32(curve.GetPreInfinity()).S32(curve.GetPostInfinity());
}
} // namespace

// Creates objects from the class ID alone and checks their C++ type, so a generic object made for
// the same ID would fail the cast. The abstract base cannot be created, yet its name must still be
// found by its ID.
TEST(AnimationClipStorage, ClassesReplaceTheirPlaceholders)
{
    Object* clip = Object::CreateInstanceOfClass(ClassID_AnimationClip);
    ASSERT_NE(dynamic_object_cast<AnimationClip>(clip), nullptr);
    EXPECT_EQ(clip->GetOwnClassName(), "AnimationClip");
    EXPECT_TRUE(clip->IsDerivedFrom(130));
    UnpersistAndDeleteObject(clip);

    Object* track = Object::CreateInstanceOfClass(ClassID_NewAnimationTrack);
    ASSERT_NE(dynamic_object_cast<NewAnimationTrack>(track), nullptr);
    EXPECT_TRUE(track->IsDerivedFrom(ClassID_BaseAnimationTrack));
    EXPECT_TRUE(track->IsDerivedFrom(130));
    UnpersistAndDeleteObject(track);
    EXPECT_EQ(Object::CreateInstanceOfClass(ClassID_BaseAnimationTrack), nullptr) << "abstract";
    EXPECT_EQ(Object::LookupClassName(ClassID_BaseAnimationTrack), "BaseAnimationTrack");
}

TEST(AnimationClipStorage, TypeTreesNameEveryStoredField)
{
    AnimationClip clip;
    const TypeTree tree = TreeOf(clip);
    EXPECT_EQ(tree.m_Version, 2);
    std::string fields;
    // Joining the children into one string checks names, types, flags and order in a single
    // comparison. Order counts because the positional form has no names to match by.
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Name + " " + child.m_Type + " " + std::to_string(child.m_MetaFlag) + "\n";
    EXPECT_EQ(fields, "m_Name string 1\n"
                      "m_RotationCurves vector 1\n"
                      "m_PositionCurves vector 1\n"
                      "m_ScaleCurves vector 1\n"
                      "m_FloatCurves vector 1\n"
                      "m_SampleRate float 0\n");
    // The clip has no records, yet Array.data is there, since the tree describes the element type
    // and not the contents. Only the quaternions and their components carry 8193; the time beside
    // them keeps 1.
    EXPECT_EQ(DescribeTreeWithMetaFlags(*FindTypeTreeNodeByPath(tree, "m_RotationCurves.Array.data")),
              R"(data QuaternionCurve 1
  curve AnimationCurve 1
    m_Curve set 1
      Array Array 1
        size SInt32 1
        data Keyframe 1
          time float 1
          value Quaternionf 8193
            x float 8193
            y float 8193
            z float 8193
            w float 8193
          inSlope Quaternionf 8193
            x float 8193
            y float 8193
            z float 8193
            w float 8193
          outSlope Quaternionf 8193
            x float 8193
            y float 8193
            z float 8193
            w float 8193
    m_PreInfinity int 1
    m_PostInfinity int 1
  path string 1
    Array Array 1
      size SInt32 1
      data char 1
)");
    // The fields after the curve come in the same order as the hand-built bytes of the positional
    // test, so a change of order has to be made in both places.
    EXPECT_EQ(DescribeTreeWithMetaFlags(*FindTypeTreeNodeByPath(tree, "m_FloatCurves.Array.data")),
              R"(data FloatCurve 1
  curve AnimationCurve 1
    m_Curve set 1
      Array Array 1
        size SInt32 1
        data Keyframe 1
          time float 1
          value float 1
          inSlope float 1
          outSlope float 1
    m_PreInfinity int 1
    m_PostInfinity int 1
  attribute string 1
    Array Array 1
      size SInt32 1
      data char 1
  path string 1
    Array Array 1
      size SInt32 1
      data char 1
  classID int 1
  script PPtr<MonoScript> 1
    m_FileID SInt32 1
    m_PathID SInt32 1
)");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_ScaleCurves.Array.data.curve.m_Curve.Array.data.inSlope")->m_Type,
              "Vector3f");
    struct Case
    {
        const char* path;
        SInt32 byteSize;
    };
    // A key is its time plus a value and two slopes: 4 + 3 * 16 = 52 bytes for quaternions, 4 + 3
    // * 12 = 40 for vectors and 4 + 3 * 4 = 16 for floats. A script reference is two 32-bit IDs,
    // so 8.
    for (const Case& c : {Case{"m_RotationCurves.Array.data.curve.m_Curve.Array.data", 52},
                          Case{"m_PositionCurves.Array.data.curve.m_Curve.Array.data", 40},
                          Case{"m_FloatCurves.Array.data.curve.m_Curve.Array.data", 16},
                          Case{"m_FloatCurves.Array.data.classID", 4}, Case{"m_FloatCurves.Array.data.script", 8},
                          Case{"m_SampleRate", 4}})
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, c.path);
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->m_ByteSize, c.byteSize) << c.path;
    }

    NewAnimationTrack track;
    EXPECT_EQ(TreeOf(track).m_Version, 1);
    // Apart from the name, the track's fields carry flag 0 where the clip's curves carry 1. The
    // character array inside attributeName still carries 1.
    EXPECT_EQ(Describe(track), R"(Base NewAnimationTrack 0
  m_Name string 1
    Array Array 1
      size SInt32 1
      data char 1
  m_Curves vector 0
    Array Array 0
      size SInt32 0
      data Channel 0
        byteOffset int 0
        curve AnimationCurve 0
          m_Curve set 0
            Array Array 0
              size SInt32 0
              data Keyframe 0
                time float 0
                value float 0
                inSlope float 0
                outSlope float 0
          m_PreInfinity int 0
          m_PostInfinity int 0
        attributeName string 0
          Array Array 1
            size SInt32 1
            data char 1
  m_ClassID int 0
)");
}

TEST(AnimationClipStorage, PositionalBytesArePackedWithoutPadding)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        // A named clip with no curves: name, four zero counts and the rate, 28 bytes.
        AnimationClip empty;
        // No rate is set, so the 60 expected at the end is the clip's default. The 28 bytes are 4
        // + 4 for the name, 4 * 4 for the counts and 4 for the rate.
        empty.SetName("Walk");
        ByteBuilder expectedEmpty(swapped);
        expectedEmpty.String("Walk").S32(0).S32(0).S32(0).S32(0).F32(60.0f);
        EXPECT_EQ(expectedEmpty.bytes.size(), 28u);
        EXPECT_EQ(Bytes(empty, swapped), expectedEmpty.bytes);

        // Every record kind; strings of odd lengths put the numbers after them at odd offsets.
        AnimationClip clip;
        FillClip(clip, 1234);
        // With these strings the first float record's class ID lands at byte 311, straight after
        // the 7 bytes of "Arm". A writer that padded strings to a multiple of four would move it,
        // and the comparison would fail.
        clip.GetFloatCurves()[0].attribute = "m_Range123";
        clip.GetFloatCurves()[0].path = "Arm";
        ByteBuilder b(swapped);
        b.String("Walk");
        b.S32(1);
        PutCurve(b, clip.GetRotationCurves()[0].curve);
        b.String("Hips/Spine");
        b.S32(1);
        PutCurve(b, clip.GetPositionCurves()[0].curve);
        b.String("");
        b.S32(1);
        PutCurve(b, clip.GetScaleCurves()[0].curve);
        b.String("Hips");
        b.S32(2);
        PutCurve(b, clip.GetFloatCurves()[0].curve);
        b.String("m_Range123").String("Arm").S32(ClassID_Light).S32(0).S32(0);
        PutCurve(b, clip.GetFloatCurves()[1].curve);
        // Saved outside a data file, the script's instance ID goes unchanged into the first word
        // of the reference and the second word is 0, so 1234 is expected back below.
        b.String("speed").String("").S32(114).S32(1234).S32(0);
        b.F32(30.0f);
        const std::vector<UInt8> written = Bytes(clip, swapped);
        EXPECT_EQ(written, b.bytes);

        AnimationClip read;
        // Matching bytes prove only the writer, so the same bytes are read into a fresh clip to
        // check the reader against it.
        ReadPositional(read, written, swapped);
        ExpectSameClip(read, clip, 1234);
    }
}

namespace
{
class AnimationClipFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests write their files into this folder and then pass the bare file name to Load.
        m_Manager = new PathNamePersistentManager(m_Temp.Path(), 0, 2);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    }
    void TearDown() override
    {
        // Loaded objects go before the manager, while the hooks installed in SetUp still lead to a
        // live one.
        for (Object* object : m_Loaded)
            UnpersistAndDeleteObject(object);
        delete m_Manager;
    }
    template <class T> T* Load(const std::string& name, SInt32 pathID)
    {
        // The file name and the object's ID within that file give an instance ID, and resolving it
        // yields the object. A non-null result is recorded for TearDown even if the cast then
        // fails. Load a given object once per test, since a second entry would have it deleted
        // twice.
        Object* object = ResolveInstanceID(m_Manager->FindOrAllocateInstanceID(name, pathID));
        if (object != nullptr)
            m_Loaded.push_back(object);
        return dynamic_object_cast<T>(object);
    }
    SInt32 InstanceIDOf(const std::string& name, SInt32 pathID)
    {
        return m_Manager->FindOrAllocateInstanceID(name, pathID);
    }

    // As a member, the folder lasts until after TearDown, so it is still there when the manager is
    // deleted.
    TempFolder m_Temp{"clips"};
    PersistentManager* m_Manager = nullptr;
    std::vector<Object*> m_Loaded;
};
} // namespace

TEST_F(AnimationClipFileTest, DataFilesOfEitherByteOrderReadAsTheSameClip)
{
    MonoScript* script = new MonoScript();
    AnimationClip source;
    FillClip(source, script->GetInstanceID());
    NewAnimationTrack track;
    track.SetName("Lamp track");
    track.SetAnimatedClassID(ClassID_Light);
    // The name m_Intensity comes twice: channels must come back as an ordered list with repeats,
    // not merged by name.
    for (const char* name : {"m_Intensity", "m_Range", "m_Intensity"})
    {
        NewAnimationTrack::Channel channel;
        channel.attributeName = name;
        channel.byteOffset = 12;
        channel.curve = source.GetFloatCurves()[0].curve;
        channel.curve.SetPostInfinity(kInternalRepeat);
        track.GetChannels().push_back(channel);
    }
    NewAnimationTrack emptyTrack;
    emptyTrack.SetAnimatedClassID(ClassID_Camera);

    for (bool bigEndian : {false, true})
    {
        const std::string name = bigEndian ? "big" : "little";
        DataFileWriter::Options options;
        options.bigEndian = bigEndian;
        DataFileWriter writer(options);
        // The numbers 1 to 4 are the objects' IDs within the file, and the Load and InstanceIDOf
        // calls below must use the same ones. The script is written too, so the clip's reference
        // has a target in its own file.
        writer.AddObject(*script, 1);
        writer.AddObject(source, 2);
        writer.AddObject(track, 3);
        writer.AddObject(emptyTrack, 4);
        ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Temp.Path(), name)));
    }
    // From here on source holds only the ID of a deleted script. That is enough, because
    // ExpectSameClip asks only whether the source's ID is zero.
    UnpersistAndDeleteObject(script);

    for (const char* name : {"little", "big"})
    {
        SCOPED_TRACE(name);
        AnimationClip* clip = Load<AnimationClip>(name, 2);
        ASSERT_NE(clip, nullptr);
        // The reference must now read as the ID the manager gives object 1 of this file, not the
        // ID the script had in memory, so the expected value is looked up for each file.
        ExpectSameClip(*clip, source, InstanceIDOf(name, 1));

        NewAnimationTrack* readTrack = Load<NewAnimationTrack>(name, 3);
        ASSERT_NE(readTrack, nullptr);
        EXPECT_EQ(readTrack->GetName(), "Lamp track");
        EXPECT_EQ(readTrack->GetAnimatedClassID(), ClassID_Light);
        EXPECT_EQ(readTrack->GetAttributeNames(), (std::vector<std::string>{"m_Intensity", "m_Range", "m_Intensity"}));
        ASSERT_EQ(readTrack->GetChannels().size(), 3u);
        EXPECT_EQ(readTrack->GetChannels()[2].byteOffset, 12);
        ExpectSameCurve(readTrack->GetChannels()[2].curve, track.GetChannels()[2].curve);

        // The class ID is stored after the channel list, so this also shows that an empty list
        // leaves the reader at the right place.
        NewAnimationTrack* readEmpty = Load<NewAnimationTrack>(name, 4);
        ASSERT_NE(readEmpty, nullptr);
        EXPECT_TRUE(readEmpty->GetChannels().empty());
        EXPECT_EQ(readEmpty->GetAnimatedClassID(), ClassID_Camera);
    }
}

// Keys are stored without checks. A clip whose curves hold keys with a time or value that is
// not a finite number, keys out of time order, slopes that are not finite or unknown infinity
// modes loads with one report naming it, and plays finite values from ordered keys.
TEST_F(AnimationClipFileTest, DamagedCurvesAreReportedOnceAndPlaySafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AnimationClip damaged;
    damaged.SetName("Broken");
    {
        // Three of these seven keys are to be dropped, for a NaN time, an infinite value and an
        // infinite time. That leaves times 0, 2, 1 and 0.5, which need sorting. The key at 2
        // stays, because only its slopes are infinite.
        AnimationCurve<float> curve;
        // Written straight into the key list: SetKeys would sort them.
        curve.GetKeys() = {FKey(0.0f, 0.0f), FKey(nan, 1.0f), FKey(2.0f, 3.0f, inf, -inf), FKey(1.0f, 5.0f),
                           FKey(3.0f, inf), FKey(inf, 2.0f), FKey(0.5f, 2.0f)};
        // Neither 7 nor -3 is a known mode, so both must come back as repeat.
        curve.SetPreInfinity(7);
        curve.SetPostInfinity(-3);
        damaged.SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Range", &curve);
        // The key with the NaN component is the fourth dropped key in the report. The two that
        // remain are at times 1 and 0, which makes this the second curve to be sorted.
        AnimationCurve<Vector3f> position;
        position.GetKeys() = {Keyframe<Vector3f>(1.0f, Vector3f(1, 2, 3)), Keyframe<Vector3f>(0.0f, Vector3f(nan, 0, 0)),
                              Keyframe<Vector3f>(0.0f, Vector3f(0, 0, 0))};
        damaged.AddPositionCurve(position, "Arm");
    }
    AnimationClip sound;
    FillClip(sound, 0);
    DataFileWriter writer;
    writer.AddObject(damaged, 1);
    writer.AddObject(sound, 2);
    ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Temp.Path(), "level0")));

    // Capturing starts after the file is written, so the single report has to come from loading.
    LogCapture log;
    AnimationClip* clip = Load<AnimationClip>("level0", 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(log.Count("The animation clip 'Broken' has damaged curves"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("4 key(s) whose time or value is not a finite number were dropped; 2 slope(s) that were "
                             "not finite numbers were made flat; 2 curve(s) with keys out of time order were sorted; 2 "
                             "infinity mode(s) other than ping-pong, loop or clamp now loop."))
        << log.Text();

    const AnimationCurve<float>& curve = clip->GetFloatCurves()[0].curve;
    std::vector<float> times;
    for (const auto& key : curve.GetKeys())
        times.push_back(key.time);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    // Index 3 is the key at time 2, whose slopes were plus and minus infinity.
    EXPECT_EQ(curve.GetKey(3).inSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(3).outSlope, 0.0f);
    EXPECT_EQ(curve.GetPreInfinity(), kInternalRepeat);
    EXPECT_EQ(curve.GetPostInfinity(), kInternalRepeat);
    // These times fall before the first key, between keys, on the last key and after it, so the
    // repaired infinity modes are used as well as the keys.
    for (float t : {-5.0f, 0.25f, 0.75f, 1.5f, 2.0f, 9.3f})
        EXPECT_TRUE(std::isfinite(curve.Evaluate(t))) << t;
    const AnimationCurve<Vector3f>& position = clip->GetPositionCurves()[0].curve;
    ASSERT_EQ(position.GetKeyCount(), 2);
    EXPECT_EQ(position.GetKey(0).time, 0.0f);
    EXPECT_TRUE(std::isfinite(position.Evaluate(0.5f).x));

    // A clip without damage says nothing.
    log.Clear();
    ASSERT_NE(Load<AnimationClip>("level0", 2), nullptr);
    EXPECT_FALSE(log.Contains("damaged")) << log.Text();
}

TEST(AnimationClipStorage, ReadingByNameFollowsTheStoredTree)
{
    AnimationClip source;
    FillClip(source, 1234);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        // The class's own tree.
        AnimationClip read;
        LoadObjectFromBytesByName(read, Bytes(source, swapped), TreeOf(source), swapped ? kSwapEndianess : 0);
        ExpectSameClip(read, source, 1234);

        // Older data: float records without a class ID, and no sample rate. The record's class
        // ID reads as 0; everything else is found by name.
        TypeTree tree = TreeOf(source);
        // The lookup returns a const pointer, but the tree it points into is a local, non-const
        // object, so changing it through the cast is well defined.
        TypeTree* record = const_cast<TypeTree*>(FindTypeTreeNodeByPath(tree, "m_FloatCurves.Array.data"));
        ASSERT_NE(record, nullptr);
        auto& fields = record->m_Children;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (it->m_Name == "classID")
            {
                // Erasing invalidates the iterator, so the loop has to end here.
                fields.erase(it);
                break;
            }
        for (auto it = tree.m_Children.begin(); it != tree.m_Children.end(); ++it)
            if (it->m_Name == "m_SampleRate")
            {
                tree.m_Children.erase(it);
                break;
            }
        ByteBuilder b(swapped);
        // These bytes follow the shortened tree: no rotation, position or scale records, one float
        // record without a class ID, and nothing after it. A reader going by the class's own
        // layout would take 1234 as the class ID.
        b.String("Walk").S32(0).S32(0).S32(0).S32(1);
        PutCurve(b, source.GetFloatCurves()[1].curve);
        b.String("speed").String("Body").S32(1234).S32(0);
        AnimationClip old;
        // 12 differs from the default of 60, so the last check can tell a kept value from a reset
        // one.
        old.SetSampleRate(12.0f);
        LoadObjectFromBytesByName(old, b.bytes, tree, swapped ? kSwapEndianess : 0);
        ASSERT_EQ(old.GetFloatCurves().size(), 1u);
        const AnimationClip::FloatCurve& r = old.GetFloatCurves()[0];
        EXPECT_EQ(r.classID, 0);
        EXPECT_EQ(r.attribute, "speed");
        EXPECT_EQ(r.path, "Body");
        EXPECT_EQ(r.script.GetInstanceID(), 1234);
        ExpectSameCurve(r.curve, source.GetFloatCurves()[1].curve);
        EXPECT_EQ(old.GetSampleRate(), 12.0f) << "an absent field keeps its value";
    }
}

TEST(AnimationClipStorage, ReadingACurveDropsItsCache)
{
    AnimationClip before, after;
    FillClip(before, 0);
    FillClip(after, 0);
    // Time 0.5 lies between the keys at 0 and 2, so raising key 0 from 1 to 100 changes the
    // result. The key is edited in place, so the cache has to be invalidated by hand.
    after.GetFloatCurves()[0].curve.GetKey(0).value = 100.0f;
    after.GetFloatCurves()[0].curve.InvalidateCache();
    const float expected = after.GetFloatCurves()[0].curve.Evaluate(0.5f);
    for (int reader = 0; reader < 3; reader++)
    {
        SCOPED_TRACE(reader == 0 ? "native" : reader == 1 ? "swapped" : "by name");
        AnimationClip clip;
        auto read = [&](AnimationClip& source) {
            if (reader < 2)
                ReadPositional(clip, Bytes(source, reader == 1), reader == 1);
            else
                LoadObjectFromBytesByName(clip, Bytes(source, false), TreeOf(source), 0);
        };
        read(before);
        // Evaluating here gives the curve a chance to fill its cache; without this call the second
        // read would have nothing stale to replace.
        const float original = clip.GetFloatCurves()[0].curve.Evaluate(0.5f);
        // The same record object is read into again: only its cache could keep the old value.
        read(after);
        // If both results were equal, the next check would pass even with an old cache.
        EXPECT_NE(expected, original);
        EXPECT_EQ(clip.GetFloatCurves()[0].curve.Evaluate(0.5f), expected);
    }
}

TEST(AnimationClipStorage, DamagedCountsAreRefusedBeforeAnythingIsAllocated)
{
    AnimationClip source;
    FillClip(source, 0);
    // Byte offsets of counts and lengths in the clip's positional form.
    const SInt32 nameLength = 0;
    const SInt32 rotationRecords = 8;
    const SInt32 rotationKeys = 12;
    // The key count at 12 takes 4 bytes, then come two keys of 52 and 8 bytes of infinity modes,
    // which puts the length of the path at 128.
    const SInt32 rotationPathLength = 12 + 4 + 2 * 52 + 8;
    struct Case
    {
        const char* name;
        SInt32 at;
        SInt32 value;
    };
    // Each positive value claims more than the data holds: 0x01000000 keys of 52 bytes would be
    // about 872 million bytes. Negative counts must meet the same refusal and not turn into huge
    // unsigned sizes.
    const Case cases[] = {
        {"name length", nameLength, 0x7fffffff},       {"record count", rotationRecords, 0x10000000},
        {"negative record count", rotationRecords, -3}, {"key count", rotationKeys, 0x01000000},
        {"negative key count", rotationKeys, -1},       {"path length", rotationPathLength, 1 << 30},
    };
    for (bool swapped : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : " native"));
            std::vector<UInt8> bytes = Bytes(source, swapped);
            ByteBuilder word(swapped);
            word.S32(c.value);
            // Only the four bytes at the offset are replaced, in the byte order under test, so the
            // rest of the data stays well formed.
            std::copy(word.bytes.begin(), word.bytes.end(), bytes.begin() + c.at);
            LogCapture log;
            AnimationClip read;
            ReadPositional(read, bytes, swapped);
            EXPECT_TRUE(log.Contains("does not fit in the remaining bytes")) << log.Text();
            // The source has one rotation record with two keys, and a reader may keep what it had
            // read before the refused count. With the damaged path length, for example, both keys
            // come earlier. Anything beyond these limits would come from the bad count.
            EXPECT_LE(read.GetRotationCurves().size(), 1u);
            for (const AnimationClip::QuaternionCurve& record : read.GetRotationCurves())
                EXPECT_LE(record.curve.GetKeyCount(), 2);

            // The name-matched reader refuses the same counts.
            LogCapture byNameLog;
            AnimationClip byName;
            // For this reader the test checks the sizes but not the message in the log.
            LoadObjectFromBytesByName(byName, bytes, TreeOf(source), swapped ? kSwapEndianess : 0);
            EXPECT_LE(byName.GetRotationCurves().size(), 1u);
            for (const AnimationClip::QuaternionCurve& record : byName.GetRotationCurves())
                EXPECT_LE(record.curve.GetKeyCount(), 2);
        }
    }
}

TEST(AnimationClipStorage, OnlyScriptReferencesAreRemapped)
{
    AnimationClip clip;
    FillClip(clip, 1234);
    const std::vector<UInt8> before = Bytes(clip, false);
    // The map names only 1234, so record 1 must change while the null reference of record 0 stays
    // 0.
    RemapObjectReferences(clip, InstanceIDRemap{{1234, 5678}}, 0);
    EXPECT_EQ(clip.GetFloatCurves()[1].script.GetInstanceID(), 5678);
    EXPECT_EQ(clip.GetFloatCurves()[0].script.GetInstanceID(), 0);
    // With the old ID put back, saving again compares the whole clip at once, and any other stored
    // byte the remap had touched would show.
    clip.GetFloatCurves()[1].script.SetInstanceID(1234);
    EXPECT_EQ(Bytes(clip, false), before) << "nothing else changed";

    NewAnimationTrack track;
    track.GetChannels().resize(2);
    // A track stores no object references, so even a map entry for ID 0 together with the clearing
    // flag must leave both channels in place.
    RemapObjectReferences(track, InstanceIDRemap{{0, 5678}}, kClearUnpersistentReferences);
    EXPECT_EQ(track.GetChannels().size(), 2u);
}
