#pragma once
// Helpers of the sort tests: choosing the process locale, building sorted
// references and splitting files into lines.

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sort/SortKey.h"

// Sets LC_ALL in the environment (which SortRoutines reads when it selects
// the user's locale) and restores it, and the "C" locale, afterwards.
class LocaleEnv {
public:
    explicit LocaleEnv(const std::string& locale) {
        const char* old = std::getenv("LC_ALL");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("LC_ALL", locale.c_str(), 1);
    }
    ~LocaleEnv() {
        if (hadOld_) ::setenv("LC_ALL", old_.c_str(), 1);
        else ::unsetenv("LC_ALL");
        std::setlocale(LC_ALL, "C");
    }
    // True when the system has the locale installed.
    static bool Available(const std::string& locale) {
        std::string before = std::setlocale(LC_ALL, nullptr);
        bool ok = std::setlocale(LC_ALL, locale.c_str()) != nullptr;
        std::setlocale(LC_ALL, before.c_str());
        return ok;
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// Runs check() under each of the locales in turn, in a trace of its name; a
// locale the system lacks fails the test (scripts/install-deps.sh generates
// the ones the tests use).
template <class Check>
void UnderEachLocale(std::initializer_list<const char*> locales, Check check) {
    for (const char* locale : locales) {
        if (!LocaleEnv::Available(locale)) {
            ADD_FAILURE() << locale << " is not installed (scripts/install-deps.sh generates it)";
            continue;
        }
        LocaleEnv env(locale);
        SCOPED_TRACE(locale);
        check();
    }
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l;
    return text;
}

inline std::string KeyText(SortKeyKind kind, const std::string& line) {
    char key[SortKeyCapacity + 1];
    int n = MakeSortKey(kind, line.data(), line.size(), key);
    return std::string(key, size_t(n));
}
