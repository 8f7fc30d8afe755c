/*
 * Returns a draw context table by value after expanding the header's entry list over it.
 */
#include "Runtime/Shaders/PassDrawContext.h"

#include "Runtime/Utilities/SeamDefaults.h"

namespace Lumacraft
{
PassDrawContext GetDefaultPassDrawContext()
{
    PassDrawContext table;
    ZORVA_PASS_DRAW_CONTEXT(ZORVA_SEAM_NOTHING)
    return table;
}
} // namespace Lumacraft

ZORVA_SEAM_STORAGE_IN(Lumacraft, PassDrawContext)
