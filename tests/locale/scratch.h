// Test helpers for catalogs: a scratch folder that goes away with the test, the
// language variables of the environment set for a test's duration, and the catalog
// tools and programs run as a user runs them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumitrail-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes a file below the folder, making the folders on the way.
    std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        const std::filesystem::path file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return file;
    }
};

// LC_ALL, LC_MESSAGES, LANG and LANGUAGE as given (null: unset), restored afterwards.
class ScopedLanguage {
public:
    ScopedLanguage(const char* all, const char* messages, const char* lang, const char* language = nullptr) {
        const char* values[] = {all, messages, lang, language};
        for (int i = 0; i < 4; ++i) {
            const char* old = std::getenv(kNames[i]);
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(kNames[i], values[i]);
        }
    }
    explicit ScopedLanguage(const char* all) : ScopedLanguage(all, nullptr, nullptr) {}
    ~ScopedLanguage() {
        for (int i = 0; i < 4; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    static void Set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    static constexpr const char* kNames[4] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::optional<std::string> saved_[4];
};

struct CommandRun {
    int status = -1;   // the exit status, -1 when the command did not exit
    std::string out;   // what it wrote to standard output
};

// A shell command line; redirections in it decide what reaches `out`.
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
