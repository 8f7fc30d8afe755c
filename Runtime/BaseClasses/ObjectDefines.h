/*
 * Generates the class ID, names and registration code that each engine class needs. The declaring
 * macro adds the static and virtual accessors to the class body and declares RegisterClass. The
 * implementing macros define RegisterClass and hand it to DeclareClassCallbacks during static
 * initialisation. RegisterClass itself runs later as a callback, when it makes sure the base is
 * registered and then describes the class to Object.
 */
#pragma once
// Class declaration macros. In the class body:
//     DECLARE_OBJECT_CLASS(Transform, Component, 4)
// and once in the class's source file one of:
//     IMPLEMENT_CLASS(Transform)
//     IMPLEMENT_CLASS_HAS_INIT(Camera)      // also InitializeClass() and CleanupClass()
//     IMPLEMENT_ABSTRACT_CLASS(Behaviour)
// The source file's static initialiser declares the class's callbacks; the register
// callback registers the base first when it is missing.
#include <typeinfo>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializationMacros.h"

// The expansion ends in a private section, so members written after it are private until the class
// names another access level. The literals around #klass are joined by the compiler, giving
// "PPtr<Transform>" for Transform. The base class passed in must have a kClassID of its own,
// because RegisterClass reads Super::kClassID.
#define DECLARE_OBJECT_CLASS(klass, baseKlass, id)                                                                   \
public:                                                                                                               \
    typedef baseKlass Super;                                                                                          \
    enum                                                                                                              \
    {                                                                                                                 \
        kClassID = id                                                                                                 \
    };                                                                                                                \
    static int GetClassIDStatic() { return id; }                                                                      \
    static const char* GetClassStringStatic() { return #klass; }                                                      \
    static const char* GetPPtrTypeString() { return "PPtr<" #klass ">"; }                                             \
    int GetClassID() const override { return id; }                                                                    \
    static void RegisterClass();                                                                                      \
                                                                                                                      \
private:

// The lambda captures nothing and so can convert to a plain function pointer. It sits inside
// RegisterClass, a member function, so the class may keep its default constructor non-public.
#define ZORVA_CLASS_FACTORY_concrete(klass)                                                                          \
    []() -> Object* { return new klass(); }
// An abstract class cannot be created with new, so its factory compiles to one that returns null.
#define ZORVA_CLASS_FACTORY_abstract(klass)                                                                          \
    []() -> Object* { return nullptr; }

// The kind argument is pasted into the factory macro's name and must be exactly concrete or
// abstract; isAbstract is passed separately and has to agree with it. The typeid name is taken
// from the pointer type, the same string that MessageParameterTypeName gives for a pointer to the
// class. The constant exists only for its initialiser: the comma expression makes the call and
// then yields 0. Use the macro at namespace scope, once per class.
#define ZORVA_IMPLEMENT_CLASS(klass, kind, isAbstract, init, cleanup)                                                 \
    void klass::RegisterClass()                                                                                       \
    {                                                                                                                 \
        Object::RegisterBaseClassIfNeeded(klass::Super::kClassID);                                                    \
        Object::DefineClassType(klass::kClassID, klass::Super::kClassID, #klass, typeid(klass*).name(),              \
                                (int)sizeof(klass), ZORVA_CLASS_FACTORY_##kind(klass), isAbstract);                   \
    }                                                                                                                 \
    namespace                                                                                                         \
    {                                                                                                                 \
    const int klass##_ClassDeclared = (DeclareClassCallbacks(klass::kClassID, &klass::RegisterClass, init, cleanup), \
                                       0);                                                                            \
    }

#define IMPLEMENT_CLASS(klass) ZORVA_IMPLEMENT_CLASS(klass, concrete, false, nullptr, nullptr)
// The class must declare both functions so that they can be reached from outside it, since their
// addresses are taken at namespace scope.
#define IMPLEMENT_CLASS_HAS_INIT(klass)                                                                               \
    ZORVA_IMPLEMENT_CLASS(klass, concrete, false, &klass::InitializeClass, &klass::CleanupClass)
// For classes that serve only as bases: they are registered under their ID like the others, but no
// instance can be made through the factory.
#define IMPLEMENT_ABSTRACT_CLASS(klass) ZORVA_IMPLEMENT_CLASS(klass, abstract, true, nullptr, nullptr)
#define IMPLEMENT_ABSTRACT_CLASS_HAS_INIT(klass)                                                                      \
    ZORVA_IMPLEMENT_CLASS(klass, abstract, true, &klass::InitializeClass, &klass::CleanupClass)
