/*
 * Sets or unsets environment variables for a scope: the constructor records each variable's prior
 * state before changing it, and the destructor puts every record back.
 */
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

/** Sets (or, for null, unsets) environment variables for a scope, then restores them. */
class ScopedEnvironment
{
public:
    using Values = std::vector<std::pair<const char*, const char*>>;

    explicit ScopedEnvironment (const Values& values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr, old != nullptr ? old : "" });
            set (name, value);
        }
    }

    ~ScopedEnvironment()
    {
        /* Records are restored last to first, so a name listed twice ends with the value saved
           before its first change. */
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            set (it->name, it->wasSet ? it->value.c_str() : nullptr);
    }

private:
    static void set (const char* name, const char* value)
    {
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    struct Saved
    {
        const char* name;
        /* Tells an unset variable apart from one set to the empty string. */
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved;
};
