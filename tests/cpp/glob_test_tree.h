#pragma once

// A small directory tree made by a glob test and removed after it.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <unistd.h>

class GlobTestTree {
public:
    GlobTestTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kovra-glob-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~GlobTestTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    GlobTestTree(const GlobTestTree&) = delete;
    GlobTestTree& operator=(const GlobTestTree&) = delete;

    std::string path() const { return root_.string(); }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    void files(std::initializer_list<const char*> names) const {
        for (const char* name : names) std::ofstream(root_ / name).put('x');
    }
    void dirs(std::initializer_list<const char*> names) const {
        for (const char* name : names) std::filesystem::create_directories(root_ / name);
    }
    // A link to itself: reading its status fails with "too many levels of
    // symbolic links", a listing error even for the superuser.
    void loop(const char* name) const {
        std::filesystem::create_symlink(root_ / name, root_ / name);
    }

private:
    std::filesystem::path root_;
};
