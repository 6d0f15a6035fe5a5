#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <unistd.h>

#include <gtest/gtest.h>

/// Enters a directory for the life of the object and returns to the old one after.
class ScopedCurrentDir
{
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCurrentDir() { std::filesystem::current_path(m_previous); }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path m_previous;
};

/// Sets (or, given no value, removes) an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_previous = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_previous)
            ::setenv(m_name, m_previous->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

/// Makes the calling thread meet file permissions as an ordinary user would, where the
/// tests run as root (who may open any file for writing): its file-system user and group
/// become nobody's, and the given paths are given to nobody. Nothing changes otherwise.
class ScopedOrdinaryUser
{
public:
    static constexpr uid_t kNobody = 65534;

    explicit ScopedOrdinaryUser(const std::vector<std::filesystem::path>& owned)
        : m_switched(::geteuid() == 0)
    {
        if (!m_switched)
            return;
        for (const std::filesystem::path& path : owned)
            EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        // Either call answers with the value in force when it is handed an invalid id.
        EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), static_cast<int>(kNobody));
    }
    ~ScopedOrdinaryUser()
    {
        if (!m_switched)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ScopedOrdinaryUser(const ScopedOrdinaryUser&) = delete;
    ScopedOrdinaryUser& operator=(const ScopedOrdinaryUser&) = delete;

private:
    bool m_switched;
};
