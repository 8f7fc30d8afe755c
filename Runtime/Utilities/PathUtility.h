#pragma once
// Path text helpers. Paths are "/"-separated byte strings on every platform; nothing
// here touches the file system (see FileUtilities.h for that).
#include <string>

std::string JoinPath(const std::string& a, const std::string& b);
// path + "." + extension; the path unchanged for an empty extension.
std::string AddFileExtension(const std::string& path, const std::string& extension);
// The extension only counts when its "." lies in the last component.
std::string GetFileExtension(const std::string& path);
std::string RemoveFileExtension(const std::string& path);
// The text before the last "/" (empty for "file" and for "/file").
std::string GetParentFolder(const std::string& path);
// The text after the last "/" (empty for "a/b/").
std::string GetLastPathComponent(const std::string& path);
std::string GetFileNameOfPath(const std::string& path);
std::string StripFirstPathComponent(const std::string& path);
// Drops a single leading "/" but keeps "/" itself and "//host" style prefixes.
std::string StripLeadingSlash(const std::string& path);
// Case-insensitive (ASCII) prefix test that respects component boundaries.
bool IsPathInsideFolder(const std::string& path, const std::string& folder);
// False for "" and for any path with a component that starts with "." (hidden files, "..").
bool HasNoDotPrefixedComponent(const std::string& path);
void ConvertBackslashesToSlashes(char* path);
void ConvertBackslashesToSlashes(std::string& path);
