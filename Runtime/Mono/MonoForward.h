#pragma once
// Forward declarations of the script runtime's opaque handles, so that headers can name
// them without pulling in the runtime's own headers.
typedef struct _MonoDomain MonoDomain;
typedef struct _MonoImage MonoImage;
typedef struct _MonoAssembly MonoAssembly;
typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoObject MonoObject;
typedef struct _MonoException MonoException;
typedef struct MonoVTable MonoVTable;
typedef struct _MonoString MonoString;
typedef struct _MonoArray MonoArray;
typedef struct _MonoType MonoType;
typedef struct _MonoReflectionType MonoReflectionType;
