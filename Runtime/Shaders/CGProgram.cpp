/*
 * Derives the asset's script class name from its stored program path.
 */
#include "Runtime/Shaders/CGProgram.h"

#include "Runtime/Utilities/PathUtility.h"

IMPLEMENT_CLASS(CGProgram)

std::string CGProgram::GetScriptClassName() const
{
    return GetLastPathComponent(m_ProgramPath);
}
