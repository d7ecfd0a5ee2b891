#pragma once
// Paths that the system gives in UTF-16, in the ANSI code page that the rest
// of the program speaks.

#include <string>

// Converts a path from the system to the ANSI code page: exactly when it
// can, else by its short (8.3) name, which the file system makes of ASCII
// characters. Of a path that does not exist yet, the nearest existing folder
// is taken by its short name and the rest is appended as it stands.
// Answers false (out untouched) when the path has no exact ANSI form even so,
// as on a volume that keeps no short names. Writes no log: the logger's own
// path is made with it.
bool SystemPathToAnsi(const std::wstring& path, std::string& out);
