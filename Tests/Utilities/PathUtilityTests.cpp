/*
 * Checks the path helpers, which work on text with forward slashes, mostly through tables of input
 * and expected output. The tables concentrate on the edges: empty strings, slashes at either end,
 * dots in folder names and names that merely share a prefix. To cover another edge, add a row; the
 * failure message names the input, so rows need no label of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Utilities/PathUtility.h"

namespace
{
struct PathCase
{
    // Only functions that take one const std::string& and return a string fit the table; JoinPath
    // and AddFileExtension take two arguments and have their own tests.
    std::string (*function)(const std::string&);
    const char* name;
    const char* input;
    const char* expected;
};

TEST(PathUtility, SingleArgumentFunctions)
{
    // A dot counts as the start of an extension only after the last slash, so "dir.d/file" has
    // none. A path without a slash has no parent folder, and stripping its first component leaves
    // nothing. StripLeadingSlash keeps "/" and anything that begins with two slashes.
    const PathCase cases[] = {
        {GetFileExtension, "GetFileExtension", "dir.d/file", ""},
        {GetFileExtension, "GetFileExtension", "file.tar.gz", "gz"},
        {GetFileExtension, "GetFileExtension", "a/b.png", "png"},
        {GetFileExtension, "GetFileExtension", "noext", ""},
        {GetFileExtension, "GetFileExtension", "trailing.", ""},
        {RemoveFileExtension, "RemoveFileExtension", "dir.d/file", "dir.d/file"},
        {RemoveFileExtension, "RemoveFileExtension", "a/b.c", "a/b"},
        {RemoveFileExtension, "RemoveFileExtension", "file.tar.gz", "file.tar"},
        {GetParentFolder, "GetParentFolder", "file", ""},
        {GetParentFolder, "GetParentFolder", "/file", ""},
        {GetParentFolder, "GetParentFolder", "a/b/c", "a/b"},
        {GetLastPathComponent, "GetLastPathComponent", "a/b/", ""},
        {GetLastPathComponent, "GetLastPathComponent", "a/b/c.txt", "c.txt"},
        {GetLastPathComponent, "GetLastPathComponent", "plain", "plain"},
        {GetFileNameOfPath, "GetFileNameOfPath", "Data/level1", "level1"},
        {StripFirstPathComponent, "StripFirstPathComponent", "a/b/c", "b/c"},
        {StripFirstPathComponent, "StripFirstPathComponent", "/a", "a"},
        {StripFirstPathComponent, "StripFirstPathComponent", "abc", ""},
        {StripLeadingSlash, "StripLeadingSlash", "/a/b", "a/b"},
        {StripLeadingSlash, "StripLeadingSlash", "/", "/"},
        {StripLeadingSlash, "StripLeadingSlash", "//server/x", "//server/x"},
        {StripLeadingSlash, "StripLeadingSlash", "a/b", "a/b"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(c.function(c.input), c.expected) << c.name << "(\"" << c.input << "\")";
}

TEST(PathUtility, JoinPathPutsOneSlashAtTheSeam)
{
    // When both sides have a slash at the seam, one is dropped and others stay: "a//" and "//b"
    // have four, and three remain. An empty side adds no slash, so the other side comes back
    // unchanged.
    const char* cases[][3] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"},   {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
        {"", "b", "b"},      {"a", "", "a"},      {"", "", ""},       {"/", "/", "/"},
        {"a//", "//b", "a///b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c[0], c[1]), c[2]) << "JoinPath(\"" << c[0] << "\", \"" << c[1] << "\")";
}

TEST(PathUtility, AddFileExtension)
{
    EXPECT_EQ(AddFileExtension("a/b", "png"), "a/b.png");
    // An empty extension must not leave a trailing dot.
    EXPECT_EQ(AddFileExtension("a/b", ""), "a/b");
}

TEST(PathUtility, IsPathInsideFolder)
{
    // The comparison ignores case and must end at a component boundary: "Assetsx" continues
    // without a slash and is outside. A folder is inside itself, and the empty folder contains any
    // path.
    struct Case
    {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"Assets/x", "assets", true}, {"Assets", "assets", true},   {"Assetsx", "Assets", false},
        {"anything", "", true},       {"", "", true},               {"As", "Assets", false},
        {"a/b/c", "A/B", true},       {"a/bc", "a/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(PathUtility, HasNoDotPrefixedComponent)
{
    // The empty path counts as a failure, while the empty component after a trailing slash does
    // not. A dot matters only at the start of a component, which also rules out "..".
    EXPECT_FALSE(HasNoDotPrefixedComponent(""));
    EXPECT_FALSE(HasNoDotPrefixedComponent(".hidden"));
    EXPECT_FALSE(HasNoDotPrefixedComponent("a/.svn/b"));
    EXPECT_FALSE(HasNoDotPrefixedComponent("a/../b"));
    EXPECT_TRUE(HasNoDotPrefixedComponent("a/b.c/d"));
    EXPECT_TRUE(HasNoDotPrefixedComponent("a/"));
}

TEST(PathUtility, ConvertBackslashesToSlashes)
{
    // Backslashes are replaced one for one, so a double one becomes two slashes and the length
    // stays the same.
    std::string s = "a\\b\\\\c";
    ConvertBackslashesToSlashes(s);
    EXPECT_EQ(s, "a/b//c");
    // This overload writes into the caller's buffer, so it needs an array and not a string
    // literal.
    char c[] = "x\\y";
    ConvertBackslashesToSlashes(c);
    EXPECT_STREQ(c, "x/y");
}
} // namespace
