/*
 * Keeps a material's friction and bounce values and mirrors them into a material of the physics
 * kit. While a kit material exists it holds the current values and m_Values may be outdated;
 * without one, m_Values holds them. GetDesc and SetDesc hide this difference, so the setters and
 * serialization read a whole description, change it and put it back. Changes end in ValuesChanged,
 * which also copies them to the scene's standard material when this is the default one.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(PhysicMaterial)
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)

namespace
{
const float kDefaultFriction = 0.4f;
// Shorter anisotropy directions switch anisotropic friction off.
const float kShortestAnisotropyDirection = 0.1f;
} // namespace

PhysicMaterial::PhysicMaterial()
{
    RecreateKitMaterial();
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->RegisterMaterial(*this);
}

PhysicMaterial::~PhysicMaterial()
{
    ReleaseKitMaterial();
}

void PhysicMaterial::ReleaseKitMaterial()
{
    if (m_Material == nullptr)
        return;
    // Saves the kit's values while m_Material is still set; from then on GetDesc answers from
    // m_Values, and a later RecreateKitMaterial starts from them.
    m_Values = GetDesc();
    // A scene that is gone took its materials with it.
    if (m_Scene == GetDynamicsScene() && m_Scene != nullptr)
        m_Scene->releaseMaterial(*m_Material);
    m_Material = nullptr;
    m_Scene = nullptr;
    m_MaterialIndex = 0;
}

void PhysicMaterial::RecreateKitMaterial()
{
    NxScene* scene = GetDynamicsScene();
    // Does nothing while a kit material is live, so repeated calls are harmless. Without a scene
    // the values simply wait in m_Values.
    if (scene == nullptr || m_Material != nullptr)
        return;
    m_Material = scene->createMaterial(m_Values);
    if (m_Material == nullptr)
        return;
    // Remembered so that the release can tell whether the material's scene is still the current
    // one.
    m_Scene = scene;
    m_MaterialIndex = m_Material->getMaterialIndex();
}

NxMaterialDesc PhysicMaterial::GetDesc() const
{
    if (m_Material == nullptr)
        return m_Values;
    NxMaterialDesc desc;
    m_Material->saveToDesc(desc);
    return desc;
}

void PhysicMaterial::SetDesc(const NxMaterialDesc& desc)
{
    // A live kit material takes the values alone and m_Values is not updated until the release.
    // Without one, an invalid description is dropped whole and the previous values stay.
    if (m_Material != nullptr)
        m_Material->loadFromDesc(desc);
    else if (desc.isValid())
        m_Values = desc;
}

template <class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The fields below hold no object references, so a pass that remaps references is done after
    // the base class.
    if (transfer.IsRemapPPtrTransfer())
        return;
    // A field missing from data read by name keeps the kit's current value.
    NxMaterialDesc desc = GetDesc();
    // The combine modes are stored as plain ints, so they travel through locals and are cast back
    // only when reading.
    SInt32 frictionCombine = desc.frictionCombineMode;
    SInt32 bounceCombine = desc.restitutionCombineMode;
    transfer.Transfer(desc.dynamicFriction, "dynamicFriction", kDebugPropertyMask);
    transfer.Transfer(desc.staticFriction, "staticFriction", kDebugPropertyMask);
    transfer.Transfer(desc.restitution, "bouncyness", kDebugPropertyMask);
    transfer.TransferWithTypeString(frictionCombine, "frictionCombine", "int");
    transfer.TransferWithTypeString(bounceCombine, "bounceCombine", "int");
    // Applied to the kit in the after-load step.
    transfer.Transfer(m_FrictionDirection2, "frictionDirection2");
    transfer.Transfer(desc.dynamicFrictionV, "dynamicFriction2");
    transfer.Transfer(desc.staticFrictionV, "staticFriction2");
    if (transfer.IsReading())
    {
        desc.frictionCombineMode = (NxCombineMode)frictionCombine;
        desc.restitutionCombineMode = (NxCombineMode)bounceCombine;
        SetDesc(desc);
    }
}

void PhysicMaterial::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Applies the direction and refreshes the default material when this is it.
    SetFrictionDirection2(m_FrictionDirection2);
}

void PhysicMaterial::ResetToDefaults()
{
    Super::ResetToDefaults();
    // Starts from a fresh description, so everything except the two frictions returns to the kit's
    // own defaults.
    NxMaterialDesc desc;
    desc.dynamicFriction = kDefaultFriction;
    desc.staticFriction = kDefaultFriction;
    SetDesc(desc);
    m_FrictionDirection2 = Vector3f::zero;
    // Applies the zero direction, which switches anisotropic friction off, and marks the object
    // dirty.
    OnAfterLoad(0);
}

bool PhysicMaterial::IsDefaultMaterial() const
{
    PhysicsManager* manager = GetPhysicsManager();
    // The last test keeps a material with ID 0 from matching a manager whose default ID is also 0.
    return manager != nullptr && manager->GetDefaultMaterialInstanceID() == GetInstanceID() && GetInstanceID() != 0;
}

void PhysicMaterial::ApplyToDefaultMaterial() const
{
    NxScene* scene = GetDynamicsScene();
    // Index 0 is the kit's standard material, used by shapes that name no other. It is a separate
    // object from m_Material, so the values have to be copied over.
    NxMaterial* standard = scene != nullptr ? scene->getMaterialFromIndex(0) : nullptr;
    if (standard != nullptr)
        standard->loadFromDesc(GetDesc());
}

void PhysicMaterial::ValuesChanged()
{
    if (IsDefaultMaterial())
        ApplyToDefaultMaterial();
    SetDirty();
}

void PhysicMaterial::Changed()
{
    ValuesChanged();
}

// Every setter refreshes the default material when this is it, the frictions included: a
// changed friction of the default material reaches colliders without a material at once.
template <class T> void PhysicMaterial::SetValue(T NxMaterialDesc::*field, T value)
{
    // Reads the current values first, so that changing one field keeps all the others.
    NxMaterialDesc desc = GetDesc();
    desc.*field = value;
    SetDesc(desc);
    ValuesChanged();
}

void PhysicMaterial::SetDynamicFriction(float friction)
{
    SetValue(&NxMaterialDesc::dynamicFriction, friction);
}

void PhysicMaterial::SetStaticFriction(float friction)
{
    SetValue(&NxMaterialDesc::staticFriction, friction);
}

void PhysicMaterial::SetBouncyness(float bouncyness)
{
    SetValue(&NxMaterialDesc::restitution, bouncyness);
}

void PhysicMaterial::SetDynamicFriction2(float friction)
{
    SetValue(&NxMaterialDesc::dynamicFrictionV, friction);
}

void PhysicMaterial::SetStaticFriction2(float friction)
{
    SetValue(&NxMaterialDesc::staticFrictionV, friction);
}

void PhysicMaterial::SetFrictionCombine(int mode)
{
    // The cast also lets the template deduce one type from both arguments.
    SetValue(&NxMaterialDesc::frictionCombineMode, (NxCombineMode)mode);
}

void PhysicMaterial::SetBounceCombine(int mode)
{
    SetValue(&NxMaterialDesc::restitutionCombineMode, (NxCombineMode)mode);
}

void PhysicMaterial::SetFrictionDirection2(const Vector3f& direction)
{
    m_FrictionDirection2 = direction;
    NxMaterialDesc desc = GetDesc();
    // A direction of (0, 0, 2) has length 2 and is applied as (0, 0, 1) with the anisotropic flag
    // set; (0.05, 0, 0) is too short and clears both. m_FrictionDirection2 keeps the vector as
    // given.
    const float length = Magnitude(direction);
    // Not a number counts as long enough: the kit then refuses the direction.
    if (!(length < kShortestAnisotropyDirection))
    {
        desc.dirOfAnisotropy = direction / length;
        desc.flags |= NX_MF_ANISOTROPIC;
    }
    else
    {
        desc.dirOfAnisotropy = Vector3f::zero;
        desc.flags &= ~(UInt32)NX_MF_ANISOTROPIC;
    }
    SetDesc(desc);
    ValuesChanged();
}

PhysicMaterial* PhysicMaterial::InstantiateForCollider(PhysicMaterial* material, Object* collider)
{
    // The owner's ID marks whose copy a material is. Without a collider it is 0, so a material
    // whose m_Owner is 0 is returned as it is.
    const SInt32 owner = collider != nullptr ? collider->GetInstanceID() : 0;
    if (material == nullptr)
    {
        PhysicMaterial* copy = new PhysicMaterial();
        copy->ResetToDefaults();
        copy->SetName("Default (Instance)");
        copy->m_Owner = owner;
        return copy;
    }
    // Already this collider's own copy: returning it keeps repeated calls from piling up
    // instances.
    if (material->m_Owner == owner)
        return material;
    PhysicMaterial* copy = new PhysicMaterial();
    copy->SetName(material->GetName() + " (Instance)");
    copy->SetDesc(material->GetDesc());
    // Must be copied before OnAfterLoad, which derives the kit's direction and flag from this
    // field and would otherwise overwrite those just taken over by SetDesc.
    copy->m_FrictionDirection2 = material->m_FrictionDirection2;
    copy->m_Owner = owner;
    copy->OnAfterLoad(0);
    return copy;
}
