#pragma once
// Probes: static methods of a class in a test assembly that exercise script calls and
// answer with a text the tests compare.
#include <string>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

namespace monotest
{
enum class EscapedText
{
    Plain,     // "<escaped>"
    WithClass  // "<escaped ExceptionClass>"
};

// Runs probeClass.name with count arguments from the image: its text (empty for null),
// "<no probe name>" when there is no such method, or the escaped text when an exception
// left it.
inline std::string RunProbe(MonoImage* image, const char* probeClass, const char* name, void** arguments, int count,
                            EscapedText escaped = EscapedText::Plain)
{
    MonoClass* probe = mono_class_from_name(image, "", probeClass);
    MonoMethod* method = probe != nullptr ? mono_class_get_method_from_name(probe, name, count) : nullptr;
    if (method == nullptr)
        return std::string("<no probe ") + name + ">";
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception != nullptr)
        return escaped == EscapedText::Plain
                   ? std::string("<escaped>")
                   : std::string("<escaped ") + mono_class_get_name(mono_object_get_class(exception)) + ">";
    return result != nullptr ? ManagedStringToString(reinterpret_cast<MonoString*>(result)) : std::string();
}
} // namespace monotest
