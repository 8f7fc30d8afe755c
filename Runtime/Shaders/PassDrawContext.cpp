#include "Runtime/Shaders/PassDrawContext.h"

namespace Lumacraft
{
namespace
{
bool NotDrawing()
{
    return false;
}
Object* NoRenderer()
{
    return nullptr;
}
bool NoObjectMatrix(Matrix4x4f&)
{
    return false;
}
SInt32 NoCamera()
{
    return 0;
}
bool NoCameraMatrices(Matrix4x4f&, Matrix4x4f&)
{
    return false;
}

PassDrawContext& Context()
{
    static PassDrawContext context = GetDefaultPassDrawContext();
    return context;
}
} // namespace

PassDrawContext GetDefaultPassDrawContext()
{
    return PassDrawContext{&NotDrawing, &NoRenderer, &NoObjectMatrix, &NoCamera, &NoCameraMatrices};
}

void SetPassDrawContext(const PassDrawContext& context)
{
    Context() = context;
}

const PassDrawContext& GetPassDrawContext()
{
    return Context();
}
} // namespace Lumacraft
