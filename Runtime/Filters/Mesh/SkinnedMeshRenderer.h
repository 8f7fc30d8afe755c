#pragma once
// Draws a mesh whose vertices follow bone transforms. The mesh is never changed: each renderer
// interleaves the mesh's channels once into a source buffer of its own, skins that on the CPU
// into a dynamic vertex buffer of its own, and draws the mesh's sub-meshes from it. Skinning
// costs time, so only renderers whose result is wanted are members of one global list that
// the player loop skins once per frame: those a camera sees, those that update when off
// screen, and new ones until their first bounds are known.
//
// The skinned vertices are in the renderer transform's world position and rotation without
// its scale, the frame cameras draw every renderer in; the bounds are in that frame too.
#include <memory>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/Seam.h"

class Transform;
class VBO;

// Names the animation class in references without a header of the animation library, which
// sits above this one.
struct AnimationReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<Animation>"; }
};

// What the renderer asks of animation playback, which sits above this library: whether a
// character's output can be seen, so that unseen characters need not be animated. The
// composition root fills it; until then nothing is told.
#define ZORVA_SKINNED_MESH_ANIMATION_SERVICES(ENTRY)                    \
    ENTRY(void, setAnimationVisible, (Object& animation, bool visible))

struct SkinnedMeshAnimationServices
{
    ZORVA_SKINNED_MESH_ANIMATION_SERVICES(ZORVA_SEAM_FIELD)
};
const SkinnedMeshAnimationServices& GetSkinnedMeshAnimationServices();
SkinnedMeshAnimationServices GetDefaultSkinnedMeshAnimationServices();
ZORVA_SEAM_DECLARE(SkinnedMeshAnimationServices)

class SkinnedMeshRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Renderer, 137)
    DECLARE_OBJECT_SERIALIZE()
public:
    SkinnedMeshRenderer();
    ~SkinnedMeshRenderer() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void Activate() override;
    void Deactivate(int mode) override;
    void Render(int subsetIndex) override;
    AABB GetWorldAABB() override;
    AABB GetLocalAABB() override;
    // The culling record's bounds are the local bounds as they are: the skinned vertices are
    // already in the unscaled frame the record's matrix places.
    void PrepareRenderNode(SceneNode* sceneNode, CullNode& cullNode, int flags) override;

    // ---- script properties ----
    // Stored as given; the bone count used is settled at each skinning.
    void SetQuality(int quality);
    int GetQuality() const { return m_Quality; }
    Mesh* GetSharedMesh() const { return m_LodMesh.Resolve(); }
    void SetSharedMesh(Mesh* mesh);
    const std::vector<PPtr<Transform>>& GetBones() const { return m_Bones; }
    // Both keep the bones and the bind poses the same length: bind poses added by SetBones
    // are the identity, bones added by SetBindPoses are empty.
    void SetBones(const std::vector<PPtr<Transform>>& bones);
    void SetBindPoses(const Matrix4x4f* poses, int count);
    const std::vector<Matrix4x4f>& GetBindPoses() const { return m_BindPose; }
    const std::vector<Matrix4x4f>& GetCurrentPoses() const { return m_CurrentPose; }
    void SetUpdateWhenOffscreen(bool update);
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetSkinNormals(bool skin);
    bool GetSkinNormals() const { return m_SkinNormals; }
    void SetAnimation(SInt32 animationInstanceID);
    SInt32 GetAnimationInstanceID() const { return m_Animation.GetInstanceID(); }
    void Setup(Mesh* mesh, const std::vector<Matrix4x4f>& bindPoses, const std::vector<PPtr<Transform>>& bones,
               SInt32 animationInstanceID);

    // 1, 2 or 4: the stored quality, or the current quality level's for 0; any other value
    // is clamped to 1..4 with 3 taken as 2, the counts there are kernels for.
    int GetBonesPerVertex() const;

    // ---- skinning ----
    // Skins every member of the global list once (the player loop calls it once per frame).
    static void UpdateAllSkins();
    // Skins this renderer, uploading the wanted channels first when they are new.
    void UpdateSkin(UInt32 channels);
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    bool IsInSkinList() const { return m_SkinListNode.IsInList(); }
    bool IsSeen() const { return m_Seen; }
    bool AreBoundsPending() const { return m_BoundsPending; }
    UInt32 GetUploadedChannels() const { return m_UploadedChannels; }
    VBO* GetVBO() const { return m_VBO; }

    // Message handlers.
    void BecameVisible();
    void BecameInvisible();
    void MeshChanged();
    void MeshDeleted() { m_CachedMesh = nullptr; }
    void ComponentAdded(Component* added);

private:
    bool ShouldBeInSkinList(bool gameObjectActive) const;
    void UpdateSkinListMembership(bool gameObjectActive);
    bool IsGameObjectActive() const;
    void TellAnimationVisibility(bool visible);
    // Queues the detachment of a mesh renderer on the same game object and takes its materials.
    void TakeOverMeshRenderer();
    // Uploads the channels into the own buffer and interleaves the source; false when the mesh
    // cannot be uploaded (no indices).
    bool UploadChannels(Mesh& mesh, UInt32 channels);
    // Whether every bone index the kernels will read lies in a palette of that size.
    bool SkinIndicesFit(Mesh& mesh, int bonesPerVertex, int paletteSize);

    bool m_UpdateWhenOffscreen = false;
    SInt32 m_Quality = 0;
    bool m_SkinNormals = true;
    PPtr<AnimationReferenceType> m_Animation;
    std::vector<PPtr<Transform>> m_Bones;
    PPtr<Mesh> m_LodMesh;
    std::vector<Matrix4x4f> m_BindPose;
    std::vector<Matrix4x4f> m_CurrentPose;

    Mesh* m_CachedMesh = nullptr;
    AABB m_LocalAABB;
    bool m_BoundsPending = true;
    bool m_Seen = false;
    // Made at the first upload: a renderer that is never drawn needs no device.
    VBO* m_VBO = nullptr;
    std::unique_ptr<UInt8[]> m_Source;
    size_t m_SourceCapacity = 0;
    SInt32 m_SourceStride = 0;
    UInt32 m_UploadedChannels = 0;
    UInt32 m_PresentChannels = 0;
    bool m_MeshChanged = true;
    bool m_SkinRequested = false;
    // The largest bone index plus one that each bone count reads from the mesh's skin (1, 2
    // and 4 bones), or -1 when one is negative; worked out again after every mesh change.
    int m_SkinIndexLimits[3] = {0, 0, 0};
    bool m_SkinIndexLimitsKnown = false;
    // A palette too small for the mesh is reported once until the mesh or the bones change.
    bool m_ReportedPaletteMismatch = false;
    // Bind poses padded with the identity when stored data holds fewer bind poses than bones.
    std::vector<Matrix4x4f> m_PaddedBindPose;
    IntrusiveListNode m_MeshUserNode;
    IntrusiveListNode m_SkinListNode;
};

// The global list of skinned renderers to skin each frame (node owners are the renderers as
// Object).
IntrusiveList& GetSkinnedMeshRendererList();
