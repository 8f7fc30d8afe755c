// Client-memory vertex buffers and the client-array cache against the recording GL table.
#include <algorithm>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
// Records the GL calls made by dynamic chunks, a client-memory mesh and the vertex array
// functions, and compares them as text with expected lists. The client-array cache links the
// steps: a draw switches only what differs from the cached states, so what a step records depends
// on the draws before it. The constructor fixes the limits, invalidates the device and clears the
// recording, which gives tests a known start. Steps then draw through DrawQuadChunk or the array
// functions and take or clear the recording before the next one.
class VertexArrayTest : public RecordingDeviceTest
{
protected:
    VertexArrayTest()
    {
        // The expected lists depend on these limits: with two coordinate sets and two attributes,
        // a draw after an invalidation has client units 0 and 1 and attributes 0 and 1 to
        // consider. Raising a limit would lengthen the lists.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.maxTexCoords = 2;
        caps.maxVertexAttributes = 2;
        // The limits have to be in place before the states are forgotten, and the recording is
        // cleared last so that nothing from this setup shows up in a test's first list.
        Device().InvalidateState();
        m_GL.Clear();
    }

    // The calls that switch client arrays, in order, with the client unit chosen for each.
    CallList Switches()
    {
        // The substrings match both the enabling and the disabling calls. glVertexAttribPointerARB
        // is not matched, because it holds "VertexAttribPointer" and not "VertexAttribArray".
        auto isSwitch = [](const std::string& call) {
            return call.find("ClientState") != std::string::npos || call.find("VertexAttribArray") != std::string::npos;
        };
        // TakeCalls empties the recording, so a second Switches without a draw in between gives an
        // empty list. Counts taken with CountOf must therefore come before it.
        const CallList calls = TakeCalls();
        CallList out;
        for (size_t i = 0; i < calls.size(); i++)
        {
            // A client unit is also chosen before glTexCoordPointer. Such a choice is dropped
            // here; it is kept only if the very next call is a switch. The size test guards the
            // last call, which has no successor.
            const bool unitForSwitch = calls[i].rfind("glClientActiveTextureARB", 0) == 0 && i + 1 < calls.size() &&
                                       isSwitch(calls[i + 1]);
            if (isSwitch(calls[i]) || unitForSwitch)
                out.push_back(calls[i]);
        }
        return out;
    }

    // Draws 4 vertices of the given channels (channel c to its natural target) as a quad chunk.
    void DrawQuadChunk(UInt32 channelMask)
    {
        DynamicVBO& vbo = Device().GetDynamicVBO();
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        // The vertex memory is left unwritten because the recording table only notes the calls. A
        // failed ASSERT here returns from this helper alone, and the calling test goes on.
        ASSERT_TRUE(vbo.GetChunk(channelMask, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
        vbo.ReleaseChunk(4, 0);
        vbo.DrawChunk(NaturalAssigns(channelMask));
    }

    static Lumacraft::ChannelAssigns NaturalAssigns(UInt32 channelMask)
    {
        // Indexed by channel number: the last entry sends channel 5, the tangent, to generic
        // attribute 1. That is why the tests expect attribute array 1, not 0, when a tangent is
        // drawn.
        const int targets[kVertexChannelCount] = {kBindTargetVertex,        kBindTargetNormal,
                                                  kBindTargetColor,         kBindTargetTexCoord0,
                                                  kBindTargetTexCoord0 + 1, kBindTargetAttrib0 + 1};
        Lumacraft::ChannelAssigns assigns;
        for (int c = 0; c < kVertexChannelCount; c++)
            if (channelMask & (1u << c))
                assigns.Bind(c, targets[c]);
        return assigns;
    }
};

// The texts come from GLCallText with the same arguments the device is expected to pass, so they
// can be compared with recorded calls as plain strings.
const std::string kEnableVertex = GLCallText("glEnableClientState", GL_VERTEX_ARRAY);
const std::string kEnableNormal = GLCallText("glEnableClientState", GL_NORMAL_ARRAY);
const std::string kEnableColor = GLCallText("glEnableClientState", GL_COLOR_ARRAY);
const std::string kDisableColor = GLCallText("glDisableClientState", GL_COLOR_ARRAY);
const std::string kDisableNormal = GLCallText("glDisableClientState", GL_NORMAL_ARRAY);
const std::string kDisableVertex = GLCallText("glDisableClientState", GL_VERTEX_ARRAY);
const std::string kEnableTex = GLCallText("glEnableClientState", GL_TEXTURE_COORD_ARRAY);
const std::string kDisableTex = GLCallText("glDisableClientState", GL_TEXTURE_COORD_ARRAY);
const std::string kClientUnit0 = GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB);
const std::string kClientUnit1 = GLCallText("glClientActiveTextureARB", GL_TEXTURE1_ARB);
} // namespace

TEST_F(VertexArrayTest, ArraysAreSwitchedOnlyWhereTheChannelSetChanges)
{
    // The two sets share only the vertex channel. Going from one to the other must therefore
    // switch everything except the vertex array.
    const UInt32 rich = kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0 |
                        kVertexChannelMaskTexCoord1;
    const UInt32 plain = kVertexChannelMaskVertex | kVertexChannelMaskNormal;

    // After a context switch every array outside the draw is switched off, known or not.
    DrawQuadChunk(rich);
    // Disabling comes before enabling. A texture coordinate switch acts on the client unit chosen
    // last, so each one follows the choice of its own unit.
    EXPECT_EQ(Switches(), (CallList{kDisableNormal, GLCallText("glDisableVertexAttribArrayARB", 0u),
                                    GLCallText("glDisableVertexAttribArrayARB", 1u), kEnableVertex, kEnableColor,
                                    kClientUnit0, kEnableTex, kClientUnit1, kEnableTex}));
    DrawQuadChunk(rich);
    EXPECT_EQ(Switches(), CallList{});

    // Vertex and normal after colour and two texture sets: colour and both sets go off, the
    // normal comes on, the vertex array is left alone.
    DrawQuadChunk(plain);
    EXPECT_EQ(Switches(), (CallList{kDisableColor, kClientUnit0, kDisableTex, kClientUnit1, kDisableTex,
                                    kEnableNormal}));
    DrawQuadChunk(plain);
    EXPECT_EQ(Switches(), CallList{});
    for (int target : {kBindTargetVertex, kBindTargetNormal})
        EXPECT_EQ(GetVertexArrayState(target), 1);
    // The int casts give the list's elements one common type: kBindTargetTexCoord0 + 1 is already
    // an int, and a braced list in a range-for cannot be deduced from mixed types.
    for (int target : {int(kBindTargetColor), int(kBindTargetTexCoord0), kBindTargetTexCoord0 + 1, int(kBindTargetAttrib0)})
        EXPECT_EQ(GetVertexArrayState(target), 0);

    // A generic attribute is a vertex attribute array.
    DrawQuadChunk(kVertexChannelMaskVertex | kVertexChannelMaskTangent);
    // The draw before had vertex and normal on. Only the normal goes off and attribute 1 comes on;
    // attribute 0 was already known to be off and is not mentioned.
    EXPECT_EQ(Switches(), (CallList{kDisableNormal, GLCallText("glEnableVertexAttribArrayARB", 1u)}));
}

TEST_F(VertexArrayTest, OneTextureSetNeedsNoClientUnitAndWithoutProgramsNoAttributeIsTouched)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTexCoords = 1;
    caps.maxTexUnits = 1;
    caps.hasVertexPrograms = false;
    // The fixture invalidated the device under the old limits. Doing it again makes the next draw
    // state the arrays afresh under the new ones, which is why colour and normal are switched off
    // below although nothing turned them on.
    Device().InvalidateState();
    m_GL.Clear();
    DrawQuadChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0 | kVertexChannelMaskTangent);
    const CallList calls = Recorded();
    EXPECT_EQ(m_GL.CountOf("glClientActiveTextureARB"), 0);
    EXPECT_EQ(m_GL.CountOf("glVertexAttribPointerARB"), 0);
    // Counts cannot be negative, so a sum of zero proves both are zero. The tangent in the mask is
    // simply left out of the draw.
    EXPECT_EQ(m_GL.CountOf("glEnableVertexAttribArrayARB") + m_GL.CountOf("glDisableVertexAttribArrayARB"), 0);
    EXPECT_EQ(m_GL.CountOf("glTexCoordPointer"), 1);
    // Taken last because it empties the recording that the counts above read. With a single
    // coordinate set, the texture array is enabled without a unit being chosen first.
    EXPECT_EQ(Switches(), (CallList{kDisableColor, kDisableNormal, kEnableVertex, kEnableTex}));
}

TEST_F(VertexArrayTest, AnUnspecifiedTexCoordTargetWarnsEveryTimeAndStaysOff)
{
    LogCapture log;
    // The array functions work in three steps: clear the mask of wanted arrays, set up one array
    // per call, then apply. Arrays not set up since the clear count as off when applied.
    ClearVertexArrayMask();
    const float data[8] = {};
    for (int i = 0; i < 2; i++)
        SetupVertexArray(kVertexChannelTexCoord0, kBindTargetTexCoord, data, 8);
    ApplyVertexArrays();
    // One warning for each of the two setups: the message is not limited to its first occurrence,
    // and applying adds none.
    EXPECT_EQ(log.Count("Warning: unspecified texcoord bound\n"), 2u);
    EXPECT_EQ(m_GL.CountOf("glEnableClientState"), 0);
    EXPECT_EQ(m_GL.CountOf("glTexCoordPointer"), 0);
    // A null pointer leaves its target out of the draw.
    m_GL.Clear();
    ClearVertexArrayMask();
    SetupVertexArray(kVertexChannelVertex, kBindTargetVertex, nullptr, 12);
    ApplyVertexArrays();
    // Nothing at all is recorded because the apply above already switched every array off. The
    // null vertex pointer adds neither a pointer call nor an enable.
    EXPECT_EQ(Recorded(), CallList{});
}

TEST_F(VertexArrayTest, DynamicChunksReserveGrowOnlyAndDrawByTheirPrimitive)
{
    // The cast is unchecked and relies on the device's dynamic buffer being a DynamicNullVBO. It
    // is needed for the capacity getter used below.
    DynamicNullVBO& vbo = static_cast<DynamicNullVBO&>(Device().GetDynamicVBO());
    EXPECT_EQ(&vbo, &Device().GetDynamicVBO());
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    const UInt32 vertexAndColor = kVertexChannelMaskVertex | kVertexChannelMaskColor;
    ASSERT_TRUE(vbo.GetChunk(vertexAndColor, 0, 0, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    EXPECT_TRUE(vbo.IsChunkLent());
    EXPECT_EQ(vbo.GetChunkStride(), 16);
    // Asking for zero vertices still reserves room for eight. Position (12 bytes) and colour (4)
    // make a stride of 16, so the storage is 8 x 16 = 128 bytes.
    EXPECT_EQ(vbo.GetVertexCapacity(), 8u * 16u);
    EXPECT_EQ(indices, nullptr);

    // Indexed triangles without indices draw nothing.
    vbo.ReleaseChunk(4, 0);
    EXPECT_FALSE(vbo.IsChunkLent());
    m_GL.Clear();
    // The four released vertices would be enough for a draw, but this mode draws by index count,
    // which is zero.
    vbo.DrawChunk(NaturalAssigns(vertexAndColor));
    EXPECT_EQ(Recorded(), CallList{});

    struct Case
    {
        DynamicVBO::RenderMode primitive;
        int vertices;
        int indices;
        std::string draw;
        // Counted in triangles whatever the mode: 4 quad vertices make 2, a strip of 5 makes 5 - 2
        // = 3, and 6 indices make 2.
        int primitives;
    };
    // The address 1 is made up, while the draw passes its real index pointer. A match shows that
    // some pointer was given, not which one.
    const Case cases[] = {
        {DynamicVBO::kDrawQuads, 4, 0, GLCallText("glDrawArrays", GL_QUADS, 0, 4), 2},
        {DynamicVBO::kDrawTriangleStrip, 5, 0, GLCallText("glDrawArrays", GL_TRIANGLE_STRIP, 0, 5), 3},
        {DynamicVBO::kDrawIndexedTriangles, 4, 6, GLCallText("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (void*)1), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.draw);
        GfxDeviceStats& stats = Device().GetStats();
        stats.Reset();
        // GetChunk leaves this pointer alone in modes that draw without indices. Without the
        // reset, a value from an earlier round would break the check below.
        indices = nullptr;
        // Room is asked for 8 vertices and 6 indices in every round, and the release then states
        // how many were used. The draw goes by the released counts.
        ASSERT_TRUE(vbo.GetChunk(vertexAndColor, 8, 6, c.primitive, &vertices, &indices));
        EXPECT_EQ(indices != nullptr, c.primitive == DynamicVBO::kDrawIndexedTriangles);
        vbo.ReleaseChunk(static_cast<UInt32>(c.vertices), static_cast<UInt32>(c.indices));
        m_GL.Clear();
        vbo.DrawChunk(NaturalAssigns(vertexAndColor));
        const CallList calls = Recorded();
        // Calling back() on an empty list is undefined, so the test must stop here if nothing was
        // recorded.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.draw);
        // Vertex and colour interleave: both arrays step 16 bytes. The chunks share client
        // memory that is rewritten between draws: every draw points its arrays.
        EXPECT_NE(std::find(calls.begin(), calls.end(), GLCallText("glVertexPointer", 3, GL_FLOAT, 16, vertices)),
                  calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), GLCallText("glColorPointer", 4, GL_UNSIGNED_BYTE, 16, vertices)),
                  calls.end());
        EXPECT_EQ(stats.Get(GfxDeviceStats::kDrawCalls), 1);
        EXPECT_EQ(stats.Get(GfxDeviceStats::kPrimitives), c.primitives);
        EXPECT_EQ(stats.Get(GfxDeviceStats::kVertices), c.vertices);
    }
    // A draw that read colours from an array leaves GL's current colour undefined: the next
    // colour is sent even when it is the one the device sent last.
    const float red[4] = {1, 0, 0, 1};
    Device().SetColorMaterial(kColorMatDisabled);
    Device().SetColor(red);
    // This redraws the chunk of the last case. A released chunk stays drawable until the next
    // GetChunk, and this one has colours, which is what makes the draw disturb the current colour.
    vbo.DrawChunk(NaturalAssigns(vertexAndColor));
    m_GL.Clear();
    Device().SetColor(red);
    EXPECT_EQ(m_GL.CountOf("glColor4fv"), 1);

    // The buffer keeps its largest size.
    ASSERT_TRUE(vbo.GetChunk(kVertexChannelMaskVertex, 2, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    // Two bare positions need only 2 x 12 = 24 bytes, yet the capacity stays at the 128 bytes
    // reached earlier.
    EXPECT_EQ(vbo.GetVertexCapacity(), 8u * 16u);
}

TEST_F(VertexArrayTest, AClientMemoryMeshDrawsItsOwnInterleavedCopyOrTheCallersArrays)
{
    const float positions[3 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normals[3 * 3] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[3 * 2] = {0, 0, 1, 0, 0, 1};
    UInt16 indices[3] = {0, 1, 2};
    // The description only points at the arrays above. Until a copy is asked for, the mesh draws
    // straight from them, so they must outlive the draws. Strides are left unset, which means
    // tightly packed.
    VertexStreamSource description;
    description.channelData[kVertexChannelVertex] = const_cast<float*>(positions);
    description.channelData[kVertexChannelNormal] = const_cast<float*>(normals);
    description.channelData[kVertexChannelTexCoord0] = const_cast<float*>(uvs);
    description.vertexCount = 3;

    // A driver without buffer objects.
    GetGraphicsCaps().hasVBO = false;
    VBO* vbo = Device().CreateVBO();
    ASSERT_NE(dynamic_cast<NullVBO*>(vbo), nullptr);
    const Lumacraft::ChannelAssigns assigns = NaturalAssigns(description.GetChannelMask());
    // The arguments after the channels are the first index in bytes, the index count, whether it
    // is a strip, the triangle count, the vertex count and the channels the pass wants but the
    // mesh lacks.
    EXPECT_FALSE(vbo->DrawVBO(assigns, 0, 3, false, 1, 3, 0)) << "no index data yet";
    description.indexData = indices;
    description.indexCount = 3;
    vbo->UpdateIndexData(description);

    // The caller's arrays, as they are.
    vbo->UpdateVertexData(description);
    m_GL.Clear();
    // The last argument names colour as missing, so the draw sends a white current colour before
    // anything else. Positions are tightly packed, hence the 12-byte stride below.
    EXPECT_TRUE(vbo->DrawVBO(assigns, 0, 3, false, 1, 3, kVertexChannelMaskColor));
    CallList calls = Recorded();
    EXPECT_EQ(calls.front(), GLCallText("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_NE(std::find(calls.begin(), calls.end(), GLCallText("glVertexPointer", 3, GL_FLOAT, 12, positions)),
              calls.end());
    // Compiled arrays lock the vertices around the draw when no vertex program runs.
    GetGraphicsCaps().hasCompiledVertexArrays = true;
    m_GL.Clear();
    vbo->DrawVBO(assigns, 2, 1, true, 1, 3, 0);
    calls = Recorded();
    // Guards the indexing that follows: size() is unsigned, and size() - 3 would wrap on a shorter
    // list.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], GLCallText("glLockArraysEXT", 0, 3));
    EXPECT_EQ(calls[calls.size() - 2], GLCallText("glDrawElements", GL_TRIANGLE_STRIP, 1, GL_UNSIGNED_SHORT, indices));
    EXPECT_EQ(calls.back(), GLCallText("glUnlockArraysEXT"));
    // With a vertex program bound, the same draw must leave out the lock, although the capability
    // is still set.
    Device().BindGpuProgram(kProgramSlotVertex, kGpuProgramArbVertex, 3, false);
    m_GL.Clear();
    vbo->DrawVBO(assigns, 0, 3, false, 1, 3, 0);
    EXPECT_EQ(m_GL.CountOf("glLockArraysEXT"), 0);

    // Its own copy: vertex, normal and texture coordinate in 32-byte vertices.
    vbo->SetKeepCopy(true);
    vbo->UpdateVertexData(description);
    VertexStreamSource mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_TRUE(vbo->IsStreamMapped());
    // Unmapping only ends the loan. The pointers in mapped lead into the buffer's own copy, which
    // is still read below and must not be used after DeleteVBO.
    vbo->UnmapVertexStream();
    EXPECT_FALSE(vbo->IsStreamMapped());
    for (int c : {kVertexChannelVertex, kVertexChannelNormal, kVertexChannelTexCoord0})
        EXPECT_EQ(mapped.channelStride[c], 32) << c;
    EXPECT_EQ(mapped.channelData[kVertexChannelColor], nullptr);
    const UInt8* base = static_cast<const UInt8*>(mapped.channelData[kVertexChannelVertex]);
    EXPECT_EQ(mapped.channelData[kVertexChannelNormal], base + 12);
    EXPECT_EQ(mapped.channelData[kVertexChannelTexCoord0], base + 24);
    // Float 5 lies at byte 20, the third float of the normal that starts at 12. Float 6 lies at
    // byte 24, where the texture coordinate starts.
    const float* second = reinterpret_cast<const float*>(base + 32);
    EXPECT_EQ(second[0], 1.0f);   // position x of vertex 1
    EXPECT_EQ(second[5], 1.0f);   // normal z
    EXPECT_EQ(second[6], 1.0f);   // u
    Device().DeleteVBO(vbo);
}

TEST_F(VertexArrayTest, TheSameArraysAgainSwitchNothingUntilTheStatesAreForgotten)
{
    const float data[8] = {};
    // One whole round of clear, setup and apply. Targets other than the vertex take their data
    // from the first texture coordinate channel.
    auto apply = [&](std::initializer_list<int> targets) {
        ClearVertexArrayMask();
        for (int target : targets)
            SetupVertexArray(target == kBindTargetVertex ? kVertexChannelVertex : kVertexChannelTexCoord0, target, data, 8);
        ApplyVertexArrays();
    };
    apply({kBindTargetVertex, kBindTargetTexCoord0});
    m_GL.Clear();
    apply({kBindTargetVertex, kBindTargetTexCoord0});
    EXPECT_EQ(Switches(), CallList{});
    // Another set switches only the difference; a forgotten state is switched again.
    apply({kBindTargetVertex});
    EXPECT_EQ(Switches(), (CallList{GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                                    GLCallText("glDisableClientState", GL_TEXTURE_COORD_ARRAY)}));
    InvalidateVertexArrays();
    m_GL.Clear();
    apply({kBindTargetVertex});
    const CallList again = Switches();
    // The vertex array was on before, but the cache no longer knows it, so it is enabled again.
    // The list is searched and not compared whole, since other forgotten arrays are stated too.
    EXPECT_NE(std::find(again.begin(), again.end(), kEnableVertex), again.end());
}
