#pragma once
// A scratch folder for one test: made under $TMPDIR (or /tmp) and removed with everything in
// it when the holder goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Makes a fresh folder named "zorva-<label>-XXXXXX" and returns its path; empty (with a test
// failure) when it cannot. The caller removes it.
inline std::string MakeTempFolder(const char* label)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorva-" + label + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        ADD_FAILURE() << "cannot make a folder like " << pattern;
        return std::string();
    }
    return pattern;
}

class TempFolder
{
public:
    explicit TempFolder(const char* label = "test") : m_Path(MakeTempFolder(label)) {}
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};
