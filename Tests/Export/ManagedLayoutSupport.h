#pragma once
// Checks that a managed value type is its native twin word for word: the same size, and each
// named field at the native offset.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Mono/MonoIncludes.h"

namespace layouttest
{
struct Field
{
    const char* name;
    size_t offset;
};

struct ValueLayout
{
    const char* managed; // in namespace ZorvaEngine
    size_t size;
    std::vector<Field> fields;
};

inline void ExpectManagedLayouts(MonoImage* image, const std::vector<ValueLayout>& layouts)
{
    for (const ValueLayout& c : layouts)
    {
        MonoClass* klass = mono_class_from_name(image, "ZorvaEngine", c.managed);
        ASSERT_NE(klass, nullptr) << c.managed;
        ASSERT_TRUE(mono_class_is_valuetype(klass)) << c.managed;
        uint32_t align = 0;
        EXPECT_EQ((size_t)mono_class_value_size(klass, &align), c.size) << c.managed;
        // Field offsets count from the start of a boxed value: the object header comes first.
        const size_t header = sizeof(MonoObject);
        for (const Field& field : c.fields)
        {
            MonoClassField* managed = mono_class_get_field_from_name(klass, field.name);
            ASSERT_NE(managed, nullptr) << c.managed << "." << field.name;
            EXPECT_EQ(mono_field_get_offset(managed) - header, field.offset) << c.managed << "." << field.name;
        }
    }
}
} // namespace layouttest
