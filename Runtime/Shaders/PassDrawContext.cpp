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

PassDrawContext& GetPassDrawContext()
{
    static PassDrawContext installed = GetDefaultPassDrawContext();
    return installed;
}
} // namespace Lumacraft
