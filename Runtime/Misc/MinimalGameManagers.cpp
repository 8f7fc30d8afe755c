// Managers whose subsystems are not part of this player yet. The engine's start-up binds
// every manager-table slot and reports a missing global manager, so each of these exists
// as a concrete manager with no settings of its own; the subsystem that owns one replaces
// its entry here with the real class.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
void NoClassSetup()
{
}
} // namespace

#define ZORVA_MINIMAL_MANAGER(klass, baseKlass, id)                                                                  \
    class klass : public baseKlass                                                                                    \
    {                                                                                                                 \
        DECLARE_OBJECT_CLASS(klass, baseKlass, id)                                                                    \
        DECLARE_OBJECT_SERIALIZE()                                                                                    \
    public:                                                                                                           \
        klass() = default;                                                                                            \
        static void InitializeClass() { NoClassSetup(); }                                                             \
        static void CleanupClass() { NoClassSetup(); }                                                                \
    };                                                                                                                \
    template <class TransferFunction> void klass::Transfer(TransferFunction& transfer)                              \
    {                                                                                                                 \
        Super::Transfer(transfer);                                                                                    \
    }                                                                                                                 \
    IMPLEMENT_OBJECT_SERIALIZE(klass)

