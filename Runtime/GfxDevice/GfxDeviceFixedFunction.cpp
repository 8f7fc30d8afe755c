// Matrices, lights, material, fog, texture generation and immediate mode on GL's fixed-function
// pipeline. Values that objects share (material, fog, attenuation, generation) are compared
// with the cache first; light positions, directions and colours change with every object and
// camera, so they go to GL unconditionally.
#include <cstring>

#include <emmintrin.h>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureCombiners.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Compares by value, so +0 matches -0, while a NaN component never matches and makes the caller
// send the colour again.
bool SameColor(const float a[4], const float b[4])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Marks a cached colour as unknown. The mark is an ordinary value, so SameColor rejects every
// later request except one with -1 in all four components.
void InvalidateColor(float color[4])
{
    for (int i = 0; i < 4; i++)
        color[i] = -1.0f;
}

// Bounds both the lights array of the state record and the GL_LIGHT0 + light names, so it has to
// be asked before either is used.
bool IsValidLight(int light)
{
    return light >= 0 && light < 8;
}

// Indexed by the ColorMaterialMode value, so the order must follow that enum. Entry 0 stands for
// the disabled mode and is not handed to GL, because SetColorMaterial takes its glDisable branch
// there.
const GLenum kColorMaterialParameters[6] = {0, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION,
                                            GL_AMBIENT_AND_DIFFUSE};
// Indexed by FogMode. SetFog turns away modes below kFogLinear, so the 0 entry is a placeholder
// that keeps the indices aligned.
const GLenum kFogModes[4] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
// Indexed by GfxPrimitiveType after the range check in ImmediateBegin; a new primitive type needs
// an entry here and a wider check there.
const GLenum kPrimitives[4] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES};
} // namespace

void FlipProjectionMatrixY(const float in[16], float out[16])
{
    memcpy(out, in, sizeof(float) * 16);
    out[5] = -in[5];
    out[13] = -in[13];
}

// ---- Matrices ----

void GfxDevice::SetProjectionMatrix(const float matrix[16])
{
    // Declared outside the if because `matrix` may point into it until the function ends.
    float flipped[16];
    if (m_State->invertProjection)
    {
        // The flip comes before the comparison, and the cache keeps the flipped matrix. When the
        // invert flag changes, the same camera projection therefore normally differs from the
        // cached one and is loaded again without any extra invalidation.
        FlipProjectionMatrixY(matrix, flipped);
        matrix = flipped;
    }
    // Every camera loads its projection every frame, mostly the one GL holds already.
    if (m_State->projectionKnown && memcmp(matrix, m_State->projection, sizeof m_State->projection) == 0)
        return;
    gGL.glMatrixMode(GL_PROJECTION);
    gGL.glLoadMatrixf(matrix);
    // The other matrix calls issue glLoadMatrixf and glMultMatrixf without choosing a mode, so
    // leaving GL_PROJECTION selected would send the next modelview into the projection.
    gGL.glMatrixMode(GL_MODELVIEW);
    memcpy(m_State->projection, matrix, sizeof m_State->projection);
    m_State->projectionKnown = true;
}

// True only when GL itself has the matrix. A pending view does not count, even with equal bits,
// because it has not been loaded yet; after a multiply, a pop or a world load the state is
// kModelViewOther and m_ViewMatrix no longer describes GL.
bool GfxDevice::HoldsViewMatrix(const float matrix[16]) const
{
    return (m_ModelView == kModelViewIsView || m_ModelView == kModelViewLoaded) &&
           memcmp(matrix, m_ViewMatrix, sizeof m_ViewMatrix) == 0;
}

namespace
{
// Last version handed out, shared by all devices. Zero is kept free because KeptModelView uses it
// for an empty copy.
UInt32 gViewVersions = 0;

// Whether two matrices hold the same bits, four lanes at a time: asked for every object drawn,
// where a call to memcmp costs as much as the product it saves.
bool SameMatrixBits(const float a[16], const float b[16])
{
    // Compares four floats as integers, giving all ones in a lane whose bits agree. On bits, -0
    // and +0 differ and a NaN equals itself; the loads are unaligned, so the arrays need no
    // 16-byte alignment.
    const auto lanes = [a, b](int i)
    {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    };
    const __m128i same = _mm_and_si128(_mm_and_si128(lanes(0), lanes(4)), _mm_and_si128(lanes(8), lanes(12)));
    // The mask has one bit per byte, so 0xFFFF means all sixteen floats agree. If just the first
    // float of one group differs, its four bytes drop out and the mask is 0xFFF0.
    return _mm_movemask_epi8(same) == 0xFFFF;
}
} // namespace

// Records the view and gives it a new version only when its bits change, so products kept by
// callers stay valid while a camera sets the same view again. It does not touch GL or m_ModelView;
// the caller sets the latter to say whether the view is loaded.
void GfxDevice::NoteViewMatrix(const float matrix[16])
{
    // Version 0 means no view was ever recorded, so the first one gets a version even if it equals
    // the zeroed m_ViewMatrix.
    if (m_ViewVersion != 0 && SameMatrixBits(matrix, m_ViewMatrix))
        return;
    memcpy(m_ViewMatrix, matrix, sizeof m_ViewMatrix);
    // Steps over 0 when the 32-bit count wraps: after 0xFFFFFFFF comes 1.
    if (++gViewVersions == 0)
        ++gViewVersions;
    m_ViewVersion = gViewVersions;
}

void GfxDevice::LoadModelViewMatrix(const float matrix[16])
{
    // The camera's view is loaded at its set-up and again after its objects, mostly unchanged.
    if (HoldsViewMatrix(matrix))
        return;
    // Replaces whatever GL holds, so a view still pending is dropped here rather than loaded
    // first.
    gGL.glLoadMatrixf(matrix);
    NoteViewMatrix(matrix);
    m_ModelView = kModelViewLoaded;
}

void GfxDevice::GetModelViewMatrix(float matrix[16]) const
{
    // Reading back has to see the pending view, and loading it changes m_ModelView, hence the cast
    // in a const method.
    const_cast<GfxDevice*>(this)->ApplyPendingModelView();
    gGL.glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
}

void GfxDevice::MultModelViewMatrix(const float matrix[16])
{
    ApplyPendingModelView();
    gGL.glMultMatrixf(matrix);
    // GL now holds a product that m_ViewMatrix does not describe. A following SetWorldMatrix then
    // multiplies onto it instead of rebuilding from the view and losing this factor.
    m_ModelView = kModelViewOther;
}

void GfxDevice::PushModelViewMatrix()
{
    // The pushed copy is what the caller believes GL holds.
    ApplyPendingModelView();
    gGL.glPushMatrix();
}

// A view still pending needs no load here, since the pop replaces the top of the stack anyway.
// What was pushed is not remembered, so the contents become unknown and the next view or modelview
// load goes to GL.
void GfxDevice::PopModelViewMatrix()
{
    gGL.glPopMatrix();
    m_ModelView = kModelViewOther;
}

// Must be paired with PopMatrices. The cached projection stays valid, because a push leaves a copy
// of the same matrix on top.
void GfxDevice::PushMatrices()
{
    ApplyPendingModelView();
    gGL.glMatrixMode(GL_PROJECTION);
    gGL.glPushMatrix();
    gGL.glMatrixMode(GL_MODELVIEW);
    gGL.glPushMatrix();
}

void GfxDevice::PopMatrices()
{
    // The modelview goes first because GL_MODELVIEW is the mode on entry; the projection is then
    // popped between two mode switches.
    gGL.glPopMatrix();
    gGL.glMatrixMode(GL_PROJECTION);
    gGL.glPopMatrix();
    gGL.glMatrixMode(GL_MODELVIEW);
    m_ModelView = kModelViewOther;
    // The record holds the last projection loaded, not the stack, so after the pop it may describe
    // the matrix just thrown away. Without this, SetProjectionMatrix could skip a load that is
    // needed.
    m_State->projectionKnown = false;
}

void GfxDevice::LoadIdentityModelView()
{
    gGL.glLoadIdentity();
    m_ModelView = kModelViewOther;
}

void GfxDevice::SetViewMatrix(const float matrix[16])
{
    // GL holds this view already: nothing to load before what reads it.
    if (HoldsViewMatrix(matrix))
    {
        // Also turns kModelViewLoaded into kModelViewIsView, so that the next SetWorldMatrix loads
        // a product instead of multiplying onto GL's matrix.
        m_ModelView = kModelViewIsView;
        return;
    }
    // The load is put off. Setting view V and then world A sends one matrix, V x A; if something
    // reads the modelview in between, LoadPendingView sends V first and the world call then still
    // loads V x A.
    NoteViewMatrix(matrix);
    m_ModelView = kModelViewPending;
}

void GfxDevice::LoadPendingView()
{
    gGL.glLoadMatrixf(m_ViewMatrix);
    m_ModelView = kModelViewIsView;
}

// Uses up the view: afterwards the state is kModelViewOther. With view V, worlds A and B in a row
// give V x A and then V x A x B, so the view must be set again before each object that is placed
// independently.
void GfxDevice::SetWorldMatrix(const float matrix[16])
{
    // In these two states GL's own matrix is the base. In the pending and view states m_ViewMatrix
    // is the base, and the product can be worked out here.
    if (m_ModelView == kModelViewOther || m_ModelView == kModelViewLoaded)
    {
        gGL.glMultMatrixf(matrix);
        m_ModelView = kModelViewOther;
        return;
    }
    float product[16];
    MultiplyMatrices4x4(m_ViewMatrix, matrix, product);
    gGL.glLoadMatrixf(product);
    m_ModelView = kModelViewOther;
}

void GfxDevice::SetWorldMatrix(const float matrix[16], KeptModelView& kept)
{
    if (m_ModelView == kModelViewOther || m_ModelView == kModelViewLoaded)
    {
        gGL.glMultMatrixf(matrix);
        m_ModelView = kModelViewOther;
        return;
    }
    // The version is checked first, which also protects a fresh `kept`: its version 0 matches no
    // recorded view, so its unset world array is not read. Equal versions stand for equal view
    // bits, which saves comparing the view itself.
    if (kept.viewVersion != m_ViewVersion || !SameMatrixBits(kept.world, matrix))
    {
        MultiplyMatrices4x4(m_ViewMatrix, matrix, kept.product);
        memcpy(kept.world, matrix, sizeof kept.world);
        kept.viewVersion = m_ViewVersion;
    }
    // Loaded even when the product was reused, because GL may by now hold the matrix of another
    // object.
    gGL.glLoadMatrixf(kept.product);
    m_ModelView = kModelViewOther;
}

// ---- Fixed-function state ----

void GfxDevice::SetNormalizationMode(int mode)
{
    if (mode == m_State->normalization)
        return;
    // Rescaling multiplies normals by one factor taken from the modelview, which is enough for
    // unit normals under uniform scale; GL_NORMALIZE works out each length. Where rescaling is
    // missing, the scale mode falls back to GL_NORMALIZE.
    const bool rescale = GetGraphicsCaps().hasRescaleNormal;
    switch (mode)
    {
        case kNormalizationDisabled:
            gGL.glDisable(GL_NORMALIZE);
            if (rescale)
                gGL.glDisable(GL_RESCALE_NORMAL);
            break;
        case kNormalizationScale:
            if (rescale)
            {
                gGL.glDisable(GL_NORMALIZE);
                gGL.glEnable(GL_RESCALE_NORMAL);
            }
            else
                gGL.glEnable(GL_NORMALIZE);
            break;
        case kNormalizationFull:
            gGL.glEnable(GL_NORMALIZE);
            if (rescale)
                gGL.glDisable(GL_RESCALE_NORMAL);
            break;
        // An unknown mode leaves both GL and the cache as they were.
        default: return;
    }
    m_State->normalization = mode;
}

void GfxDevice::SetLighting(bool on, bool separateSpecular)
{
    const SInt32 lighting = on ? 1 : 0;
    if (lighting != m_State->lighting)
    {
        if (on)
            gGL.glEnable(GL_LIGHTING);
        else
            gGL.glDisable(GL_LIGHTING);
        m_State->lighting = lighting;
    }
    const SInt32 separate = separateSpecular ? 1 : 0;
    // Where the driver lacks the feature, the cache is left alone too, since nothing was sent.
    if (separate == m_State->separateSpecular || !GetGraphicsCaps().hasSeparateSpecular)
        return;
    if (separateSpecular)
    {
        gGL.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        // Fixed-function lighting adds the separate specular colour by the light model setting
        // alone. GL_COLOR_SUM decides it when lighting is off or a vertex program supplies the
        // colours, so the two are switched together.
        gGL.glEnable(GL_COLOR_SUM);
    }
    else
    {
        gGL.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
        gGL.glDisable(GL_COLOR_SUM);
    }
    m_State->separateSpecular = separate;
}

void GfxDevice::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                            const float emission[4], float shininess)
{
    // Pairs each wanted colour with its cache slot and GL parameter, so one loop compares, sends
    // and records all four.
    struct
    {
        const float* wanted;
        float* cached;
        GLenum parameter;
    } colors[4] = {{ambient, m_State->matAmbient, GL_AMBIENT},
                   {diffuse, m_State->matDiffuse, GL_DIFFUSE},
                   {specular, m_State->matSpecular, GL_SPECULAR},
                   {emission, m_State->matEmissive, GL_EMISSION}};
    for (auto& c : colors)
    {
        if (SameColor(c.wanted, c.cached))
            continue;
        gGL.glMaterialfv(GL_FRONT, c.parameter, c.wanted);
        memcpy(c.cached, c.wanted, sizeof(float) * 4);
    }
    if (shininess != m_State->matShininess)
    {
        // GL takes exponents from 0 to 128: 0.25 becomes 32, and 1.5 is clamped to 128. The cache
        // keeps the unclamped 1.5, so asking for 1.5 again matches and sends nothing.
        const float clamped = shininess < 0.0f ? 0.0f : shininess > 1.0f ? 1.0f : shininess;
        gGL.glMaterialf(GL_FRONT, GL_SHININESS, clamped * 128.0f);
        m_State->matShininess = shininess;
    }
    // GL overwrites the tracked colour from every vertex colour: the cache cannot know it.
    switch (m_State->colorMaterial)
    {
        case kColorMatAmbient: InvalidateColor(m_State->matAmbient); break;
        case kColorMatDiffuse: InvalidateColor(m_State->matDiffuse); break;
        case kColorMatSpecular: InvalidateColor(m_State->matSpecular); break;
        case kColorMatEmission: InvalidateColor(m_State->matEmissive); break;
        case kColorMatAmbientAndDiffuse:
            InvalidateColor(m_State->matAmbient);
            InvalidateColor(m_State->matDiffuse);
            break;
        default: break;
    }
}

void GfxDevice::SetColorMaterial(int mode)
{
    if (mode == m_State->colorMaterial || mode < kColorMatDisabled || mode > kColorMatAmbientAndDiffuse)
        return;
    if (mode == kColorMatDisabled)
        gGL.glDisable(GL_COLOR_MATERIAL);
    else
    {
        // The parameter is chosen before tracking is enabled: on enabling, GL copies the current
        // colour into the tracked parameter at once, and in the other order that could overwrite
        // the wrong one.
        gGL.glColorMaterial(GL_FRONT_AND_BACK, kColorMaterialParameters[mode]);
        gGL.glEnable(GL_COLOR_MATERIAL);
    }
    m_State->colorMaterial = mode;
}

void GfxDevice::SetAmbient(const float color[4])
{
    if (SameColor(color, m_State->ambient))
        return;
    gGL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
    memcpy(m_State->ambient, color, sizeof(float) * 4);
}

void GfxDevice::SetColor(const float color[4])
{
    // A draw that read colours from an array leaves GL's current colour undefined; under colour
    // material the colour also rewrites the material, which SetMaterial may have changed since.
    if (TakeColorArrayDrawn())
        m_State->colorKnown = false;
    // With colour material on, the colour is sent even when it matches, because the call is also
    // what writes the material.
    if (m_State->colorKnown && m_State->colorMaterial == kColorMatDisabled && SameColor(color, m_State->color))
        return;
    gGL.glColor4fv(color);
    memcpy(m_State->color, color, sizeof(float) * 4);
    m_State->colorKnown = true;
}

void GfxDevice::ForgetColor()
{
    m_State->colorKnown = false;
}

void GfxDevice::EnableLight(int light)
{
    if (!IsValidLight(light))
        return;
    LightState& state = m_State->lights[light];
    // The cache is compared with exactly 1 here and exactly 0 in DisableLight, so any other value,
    // standing for unknown, gets through both.
    if (state.enabled == 1)
    {
        m_Stats.Add(GfxDeviceStats::kRedundantLight);
        return;
    }
    gGL.glEnable(GL_LIGHT0 + light);
    state.enabled = 1;
    m_Stats.Add(GfxDeviceStats::kLightChanges);
}

void GfxDevice::DisableLight(int light)
{
    if (!IsValidLight(light))
        return;
    LightState& state = m_State->lights[light];
    if (state.enabled == 0)
    {
        m_Stats.Add(GfxDeviceStats::kRedundantLight);
        return;
    }
    // A light switched on again later must not shine with a colour from before.
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // No cache has to follow this, as SetLight sends the colours every time. A light that is
    // enabled again needs a new SetLight to regain its diffuse colour.
    gGL.glLightfv(GL_LIGHT0 + light, GL_DIFFUSE, black);
    gGL.glDisable(GL_LIGHT0 + light);
    state.enabled = 0;
    m_Stats.Add(GfxDeviceStats::kLightChanges);
}

// Sets the light up without switching it on; EnableLight does that. The view must be set before
// this call, and not yet combined with an object's world matrix, or the light is placed in that
// object's space.
void GfxDevice::SetLight(int light, const GfxLight& description)
{
    if (!IsValidLight(light))
        return;
    // GL keeps the position and direction under the modelview of this call: the view.
    ApplyPendingModelView();
    const GLenum gl = GL_LIGHT0 + light;
    LightState& state = m_State->lights[light];
    const float* p = description.position;
    // w = 0 marks a directional light whose xyz is the way the light travels. Light going straight
    // down, (0, -1, 0, 0), is sent as (0, 1, 0, 0).
    if (p[3] == 0.0f)
    {
        // GL's directional position points towards the light.
        // Subtracted from zero, so a zero component stays +0.
        const float towards[4] = {0.0f - p[0], 0.0f - p[1], 0.0f - p[2], 0.0f};
        gGL.glLightfv(gl, GL_POSITION, towards);
    }
    else
        gGL.glLightfv(gl, GL_POSITION, p);
    // -1 marks a light that is not a spot. The direction is sent on every call, like the position,
    // because GL transforms it by the modelview of the moment.
    if (description.spotAngle != -1.0f)
        gGL.glLightfv(gl, GL_SPOT_DIRECTION, description.spotDirection);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gGL.glLightfv(gl, GL_DIFFUSE, description.color);
    gGL.glLightfv(gl, GL_SPECULAR, description.color);
    gGL.glLightfv(gl, GL_AMBIENT, black);

    // With GL's default linear term of 0, the factor is 1 / (1 + q x d x d): q = 0.25 at distance
    // 2 gives one half.
    if (description.attenuationQuadratic != state.attenQuad)
    {
        gGL.glLightf(gl, GL_CONSTANT_ATTENUATION, 1.0f);
        gGL.glLightf(gl, GL_QUADRATIC_ATTENUATION, description.attenuationQuadratic);
        state.attenQuad = description.attenuationQuadratic;
    }
    if (description.spotAngle != state.spotAngle)
    {
        if (description.spotAngle != -1.0f)
        {
            // spotAngle is the full cone in degrees, while GL wants the half angle. 60 gives a
            // cutoff of 30 and an exponent of 12; 180 gives 90 and 0, and wider cones would leave
            // GL's cutoff range.
            gGL.glLightf(gl, GL_SPOT_CUTOFF, description.spotAngle * 0.5f);
            gGL.glLightf(gl, GL_SPOT_EXPONENT, 18.0f - description.spotAngle * 0.1f);
        }
        else
            gGL.glLightf(gl, GL_SPOT_CUTOFF, 180.0f);
        state.spotAngle = description.spotAngle;
    }
}

// Every value is compared and sent by itself, whatever the mode, so a later change of mode finds
// GL's start, end and density already matching the record.
void GfxDevice::SetFog(int mode, float start, float end, float density, const float color[4])
{
    if (mode < kFogLinear || mode > kFogExp2)
        return;
    if (mode != m_State->fogMode)
    {
        gGL.glFogi(GL_FOG_MODE, static_cast<GLint>(kFogModes[mode]));
        gGL.glEnable(GL_FOG);
        m_State->fogMode = mode;
    }
    if (start != m_State->fogStart)
    {
        gGL.glFogf(GL_FOG_START, start);
        m_State->fogStart = start;
    }
    if (end != m_State->fogEnd)
    {
        gGL.glFogf(GL_FOG_END, end);
        m_State->fogEnd = end;
    }
    if (density != m_State->fogDensity)
    {
        gGL.glFogf(GL_FOG_DENSITY, density);
        m_State->fogDensity = density;
    }
    if (!SameColor(color, m_State->fogColor))
    {
        gGL.glFogfv(GL_FOG_COLOR, color);
        memcpy(m_State->fogColor, color, sizeof(float) * 4);
    }
}

void GfxDevice::DisableFog()
{
    if (m_State->fogMode == kFogDisabled)
        return;
    // Programs can read the fog density even with GL_FOG off, so it is zeroed as well. The cache
    // follows: after fog of density 0.02 is disabled, asking for 0.02 again differs from 0 and is
    // sent.
    gGL.glFogf(GL_FOG_DENSITY, 0.0f);
    gGL.glDisable(GL_FOG);
    m_State->fogMode = kFogDisabled;
    m_State->fogDensity = 0.0f;
}

void GfxDevice::SetTextureMatrixAndTexGen(int unit, int texGen, const float matrix[16])
{
    if (!IsValidTextureUnit(unit))
        return;
    TextureUnitState& state = m_State->textures[unit];
    // Most objects draw with the identity texture matrix their predecessor loaded.
    if (!state.matrixKnown || memcmp(state.matrix, matrix, sizeof(float) * 16) != 0)
    {
        SelectTextureUnit(unit);
        gGL.glMatrixMode(GL_TEXTURE);
        gGL.glLoadMatrixf(matrix);
        gGL.glMatrixMode(GL_MODELVIEW);
        memcpy(state.matrix, matrix, sizeof(float) * 16);
        state.matrixKnown = true;
    }

    // A vertex program makes its own coordinates; generation would only be in its way.
    const int mode = m_State->programKind[kProgramSlotVertex] == kGpuProgramNone ? texGen : kTexGenDisabled;
    if (mode == state.texGen)
        return;
    // Needed again here, since the matrix block above is skipped when the matrix matches, and
    // generation belongs to the active unit.
    SelectTextureUnit(unit);
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    const GLenum switches[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    auto generate = [&](GLint glMode, int count) {
        for (int i = 0; i < count; i++)
            gGL.glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, glMode);
    };
    // Switches on the first `count` coordinates and the rest off. A sphere map passes 2, which
    // also clears an R left on by a three-coordinate mode.
    auto enable = [&](int count) {
        for (int i = 0; i < 3; i++)
        {
            if (i < count)
                gGL.glEnable(switches[i]);
            else
                gGL.glDisable(switches[i]);
        }
    };
    // GL's default R plane is all zeros, which would make r zero everywhere; this plane takes z
    // instead.
    const float rPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    switch (mode)
    {
        case kTexGenDisabled: enable(0); break;
        case kTexGenSphereMap:
            generate(GL_SPHERE_MAP, 2);
            enable(2);
            break;
        case kTexGenObject:
            generate(GL_OBJECT_LINEAR, 3);
            gGL.glTexGenfv(GL_R, GL_OBJECT_PLANE, rPlane);
            enable(3);
            break;
        case kTexGenEyeLinear:
            // The eye plane is kept under the modelview of this call.
            ApplyPendingModelView();
            generate(GL_EYE_LINEAR, 3);
            gGL.glTexGenfv(GL_R, GL_EYE_PLANE, rPlane);
            enable(3);
            break;
        case kTexGenCubeReflect:
            generate(GL_REFLECTION_MAP_ARB, 3);
            enable(3);
            break;
        case kTexGenCubeNormal:
            generate(GL_NORMAL_MAP_ARB, 3);
            enable(3);
            break;
        default: break;
    }
    state.texGen = mode;
}

void GfxDevice::SetTextureLodBias(int unit, float bias)
{
    if (!IsValidTextureUnit(unit))
        return;
    TextureUnitState& state = m_State->textures[unit];
    if (bias == state.lodBias)
        return;
    if (GetGraphicsCaps().hasMipLevelBias)
    {
        SelectTextureUnit(unit);
        gGL.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
    }
    // Recorded even where the driver has no bias, so that the same request returns early next
    // time.
    state.lodBias = bias;
}

// ---- Texture environments ----

void GfxDevice::SetTextureConstantColor(int unit, const float color[4])
{
    if (!IsValidTextureUnit(unit))
        return;
    TextureUnitState& state = m_State->textures[unit];
    // The colour is compared with the one last sent for this unit, so a repeated colour costs
    // neither a unit selection nor a GL call.
    if (SameColor(color, state.envColor))
        return;
    SelectTextureUnit(unit);
    memcpy(state.envColor, color, sizeof(state.envColor));
    gGL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, state.envColor);
}

void GfxDevice::SetTextureCombiner(int unit, SInt32 colorCombine, SInt32 alphaCombine)
{
    if (!IsValidTextureUnit(unit))
        return;
    TextureUnitState& state = m_State->textures[unit];
    if (colorCombine == state.combColor && alphaCombine == state.combAlpha)
        return;
    SelectTextureUnit(unit);
    // Gets the cached words beside the wanted ones, which is how it can tell the halves apart;
    // this method writes no cache itself.
    ProgramTextureCombineWords(state.combColor, state.combAlpha, colorCombine, alphaCombine);
}

void GfxDevice::ResetTextureCombiner(int unit)
{
    if (!IsValidTextureUnit(unit))
        return;
    SelectTextureUnit(unit);
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Out of the combine mode: the next combiner programs both halves again.
    TextureUnitState& state = m_State->textures[unit];
    state.combColor = -1;
    state.combAlpha = -1;
}

// ---- Immediate mode ----

void GfxDevice::ImmediateBegin(int primitive)
{
    if (primitive < kPrimitiveTriangles || primitive > kPrimitiveLines)
        return;
    // All of this must come before glBegin, as GL rejects matrix loads and array switches inside
    // the block. The mask is cleared first and then applied, so that GL's arrays follow it.
    ApplyPendingModelView();
    UnbindVertexBuffers();
    ClearVertexArrayMask();
    ApplyVertexArrays();
    gGL.glBegin(kPrimitives[primitive]);
}

void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    // Emits a vertex with the normal, colour and coordinates current at this moment, so those must
    // be set before it.
    gGL.glVertex3f(x, y, z);
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    gGL.glNormal3f(x, y, z);
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    // This bypasses the cached colour, so the next SetColor has to send even a colour that matches
    // the record.
    m_State->colorKnown = false;
    gGL.glColor4f(r, g, b, a);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (GetGraphicsCaps().hasMultiTexture)
        gGL.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasMultiTexture)
    {
        gGL.glTexCoord3f(x, y, z);
        return;
    }
    // Capped at 16 because the loop indexes the textures array: a driver with 8 sets gets 7 down
    // to 0, one with 32 gets 15 down to 0.
    const int sets = caps.maxTexCoords < 16 ? caps.maxTexCoords : 16;
    for (int set = sets - 1; set >= 0; set--)
        if (m_State->textures[set].texGen < kTexGenSphereMap)
            gGL.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + set, x, y, z);
}

void GfxDevice::ImmediateEnd()
{
    gGL.glEnd();
}
