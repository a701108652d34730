// What the host's tests share: files in a scratch folder of the test process's own,
// read and written whole, and the module's setting items, read once.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line/user_settings.h"
#include "tests/fixture/scratch.h"

// A path in a folder of this process's own, removed when it ends.
inline std::string TempPath(const std::string& name) {
    static const ScratchFolder folder;
    return (folder.path / name).string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Makes the folders on the way.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline const std::vector<SettingItem>& Items() {
    static const std::vector<SettingItem> items = [] {
        std::vector<SettingItem> read;
        std::string error;
        EXPECT_TRUE(LoadSettingItems(read, nullptr, &error)) << error;
        return read;
    }();
    return items;
}
