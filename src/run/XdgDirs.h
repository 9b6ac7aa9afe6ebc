#pragma once
// The user's home and the XDG base folders. Also compiled into the install
// library, which does not link the rest of the runtime.

#include <string>

// The user's home: $HOME when it holds an absolute path (empty or relative
// counts as unset), else the password database's entry. No trailing '/'; "" when neither knows one.
std::string HomeDir();
// An XDG base folder: the variable when it holds an absolute path (empty or
// relative counts as unset), else the home plus fallback. No trailing '/';
// "" without either.
std::string XdgBaseDir(const char* variable, const char* fallback);
