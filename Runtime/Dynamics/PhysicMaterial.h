#pragma once
// The surface response of colliders: friction, bounciness, how two touching materials
// combine their values, and an optional anisotropic friction (a direction with a second pair
// of friction values). Each material owns one material of the physics kit in the main scene
// and keeps almost nothing itself: every property read and write, and the stored form, goes
// through the kit material's description. Colliders use it by its kit index; index 0 is the
// scene's default material, which the physics manager fills from its default physic
// material and which that material keeps up to date.
#include "External/PhysicsKit/NxPhysicsDescs.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector3.h"

class NxMaterial;
class NxScene;

class PhysicMaterial : public NamedObject
{
    DECLARE_OBJECT_CLASS(PhysicMaterial, NamedObject, 134)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The kit's combine modes.
    enum Combine
    {
        kAverage = 0,
        kMinimum = 1,
        kMultiply = 2,
        kMaximum = 3,
    };

    PhysicMaterial();
    ~PhysicMaterial() override;

    void OnAfterLoad(int mode) override;
    // Friction 0.4 / 0.4, no bounce, average combining, no anisotropy.
    void ResetToDefaults() override;

    // Values go to the kit unchecked (it refuses what it cannot use, keeping the old value).
    float GetDynamicFriction() const { return GetDesc().dynamicFriction; }
    void SetDynamicFriction(float friction);
    float GetStaticFriction() const { return GetDesc().staticFriction; }
    void SetStaticFriction(float friction);
    float GetBouncyness() const { return GetDesc().restitution; }
    void SetBouncyness(float bouncyness);
    float GetDynamicFriction2() const { return GetDesc().dynamicFrictionV; }
    void SetDynamicFriction2(float friction);
    float GetStaticFriction2() const { return GetDesc().staticFrictionV; }
    void SetStaticFriction2(float friction);
    int GetFrictionCombine() const { return GetDesc().frictionCombineMode; }
    void SetFrictionCombine(int mode);
    int GetBounceCombine() const { return GetDesc().restitutionCombineMode; }
    void SetBounceCombine(int mode);
    // As last set (not normalised). Shorter than 0.1 switches anisotropic friction off.
    const Vector3f& GetFrictionDirection2() const { return m_FrictionDirection2; }
    void SetFrictionDirection2(const Vector3f& direction);

    NxMaterialIndex GetMaterialIndex() const { return m_MaterialIndex; }
    // The kit material's description (the kept values while there is no kit).
    NxMaterialDesc GetDesc() const;
    // 0 for a shared asset; the instance ID of the collider this copy was made for.
    SInt32 GetOwner() const { return m_Owner; }

    // Whether this is the physics manager's default material.
    bool IsDefaultMaterial() const;
    // Copies this material's values into the main scene's material 0.
    void ApplyToDefaultMaterial() const;
    // After a change made outside the setters: the default material follows, and the
    // material is marked changed.
    void Changed();

    // The material a collider reads as its own: a copy of the given one (or of the defaults)
    // made for it, named "<name> (Instance)"; a material already made for it is returned as
    // it is.
    static PhysicMaterial* InstantiateForCollider(PhysicMaterial* material, Object* collider);

    // For the physics manager when it rebuilds the main scene: let go of the kit material
    // (its values are kept), then make it anew in the new scene.
    void ReleaseKitMaterial();
    void RecreateKitMaterial();

private:
    void SetDesc(const NxMaterialDesc& desc);
    template <class T> void SetValue(T NxMaterialDesc::*field, T value);
    void ValuesChanged();

    Vector3f m_FrictionDirection2 = Vector3f::zero;
    NxMaterialIndex m_MaterialIndex = 0;
    NxMaterial* m_Material = nullptr;
    // The scene that holds the kit material.
    NxScene* m_Scene = nullptr;
    SInt32 m_Owner = 0;
    // The values while there is no kit material.
    NxMaterialDesc m_Values;
};
