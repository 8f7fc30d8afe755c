#pragma once
// A text asset holding GPU program source that shaders include; it is named after the last
// component of the path it came from.
#include <string>

#include "Runtime/Misc/TextAsset.h"

class CGProgram : public TextAsset
{
    DECLARE_OBJECT_CLASS(CGProgram, TextAsset, 109)
public:
    CGProgram() = default;

    std::string GetScriptClassName() const override;

    const std::string& GetProgramPath() const { return m_ProgramPath; }
    void SetProgramPath(const std::string& path) { m_ProgramPath = path; }

private:
    std::string m_ProgramPath;
};
