#pragma once
// The collider components: their stored fields and defaults. Shapes in the physics kit are
// made by the physics layer once it exists; until then a collider only carries its data.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"

class Collider : public Component
{
    DECLARE_OBJECT_CLASS(Collider, Component, 56)
    DECLARE_OBJECT_SERIALIZE()
public:
    SInt32 GetMaterialInstanceID() const { return m_Material.GetInstanceID(); }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);

protected:
    PPtr<Object> m_Material;
    bool m_IsTrigger = false;
};

class BoxCollider : public Collider
{
    DECLARE_OBJECT_CLASS(BoxCollider, Collider, 65)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Without renderer or mesh bounds to fit: a unit box at the origin.
    void ResetToDefaults() override;
    const Vector3f& GetSize() const { return m_Size; }
    const Vector3f& GetCenter() const { return m_Center; }

private:
    Vector3f m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
};

class SphereCollider : public Collider
{
    DECLARE_OBJECT_CLASS(SphereCollider, Collider, 135)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    float GetRadius() const { return m_Radius; }
    const Vector3f& GetCenter() const { return m_Center; }

private:
    float m_Radius = 0.5f;
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
};

class CapsuleCollider : public Collider
{
    DECLARE_OBJECT_CLASS(CapsuleCollider, Collider, 136)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    // 0 x, 1 y, 2 z.
    int GetDirection() const { return m_Direction; }
    const Vector3f& GetCenter() const { return m_Center; }

private:
    float m_Radius = 0.5f;
    float m_Height = 1.0f;
    SInt32 m_Direction = 1;
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
};

class MeshCollider : public Collider
{
    DECLARE_OBJECT_CLASS(MeshCollider, Collider, 64)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    SInt32 GetSharedMeshInstanceID() const { return m_Mesh.GetInstanceID(); }
    bool GetConvex() const { return m_Convex; }
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }

private:
    PPtr<Object> m_Mesh;
    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
};
