#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Serialize/TransferUtility.h"

namespace
{
template <class T> T* Make()
{
    return static_cast<T*>(Object::CreateInstanceOfClass(T::kClassID));
}

TEST(Colliders, DefaultsAndStoredFieldsSurviveACopy)
{
    CapsuleCollider* capsule = Make<CapsuleCollider>();
    capsule->ResetToDefaults();
    EXPECT_EQ(capsule->GetRadius(), 0.5f);
    EXPECT_EQ(capsule->GetHeight(), 1.0f);
    EXPECT_EQ(capsule->GetDirection(), 1);
    capsule->SetIsTrigger(true);

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*capsule, bytes, 0);
    // Component reference, material reference, trigger byte, radius, height, direction,
    // center: nothing padded.
    EXPECT_EQ(bytes.size(), 8u + 8u + 1u + 4u + 4u + 4u + 12u);
    CapsuleCollider* copy = Make<CapsuleCollider>();
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_TRUE(copy->GetIsTrigger());
    EXPECT_EQ(copy->GetHeight(), 1.0f);
    EXPECT_EQ(copy->GetDirection(), 1);

    BoxCollider* box = Make<BoxCollider>();
    box->ResetToDefaults();
    EXPECT_EQ(box->GetSize().x, 1.0f);
    MeshCollider* mesh = Make<MeshCollider>();
    mesh->ResetToDefaults();
    EXPECT_FALSE(mesh->GetConvex());
    EXPECT_EQ(mesh->GetSharedMeshInstanceID(), 0);
    for (Object* object : std::vector<Object*>{capsule, copy, box, mesh})
        UnpersistAndDeleteObject(object);
    EXPECT_TRUE(Object::IsDerivedFromClassID(ClassID_SphereCollider, ClassID_Collider));
}
} // namespace
