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
// Whether a relative path stays below the folder it is joined to, read as text: no ".."
// climbs above its start ("a/../b" stays, "a/../../b" leaves). Symbolic links are not seen.
bool RelativePathStaysInside(const std::string& path);
// Case-sensitive: whether the path is the folder or lies below it (both free of "." and ".."
// components, as real paths are).
bool IsPathAtOrBelow(const std::string& path, const std::string& folder);
// False for "" and for any path with a component that starts with "." (hidden files, "..").
bool HasNoDotPrefixedComponent(const std::string& path);
void ConvertBackslashesToSlashes(char* path);
void ConvertBackslashesToSlashes(std::string& path);
