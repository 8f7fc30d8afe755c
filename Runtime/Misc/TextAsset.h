#pragma once
// An asset made of text: the text itself and the path it was made from. Base of
// the assets that are text at heart (scripts, shaders, shader programs).
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"

class TextAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(TextAsset, NamedObject, 49)
    DECLARE_OBJECT_SERIALIZE()
public:
    TextAsset() = default;

    void OnAfterLoad(int mode) override;

    // Replaces the text and marks the asset changed. Subclasses that interpret the text
    // (shaders) parse it again.
    virtual bool SetScriptText(const std::string& text);
    // The name of the class (or shader) the text defines; a plain text defines none.
    virtual std::string GetScriptClassName() const;

    // Replaces the text without marking the asset changed.
    void AssignScriptText(const std::string& text) { m_Script = text; }

    const std::string& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& pathName) { m_PathName = pathName; }

protected:
    std::string m_PathName;
    std::string m_Script;
};
