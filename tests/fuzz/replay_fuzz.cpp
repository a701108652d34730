// libFuzzer target: `lumitrail replay` through softgl, on a trace of any text.
//
// Input: the text of a trace file. Whatever it holds, the replay draws what its lines
// ask for and stops with a message at the first it cannot take; the sanitizers watch
// that nothing reads or writes outside the bitmap on the way. Traces that bind a
// bitmap of more than a million pixels are left out: drawing and writing pictures
// that large would only slow the search down.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/program/commands.h"
#include "tests/fixture/scratch.h"

namespace {

constexpr long long kMaxPixels = 1 << 20;

// Whether a `context.bind WIDTH HEIGHT` line asks for more than kMaxPixels.
bool BindsALargeBitmap(std::string_view text) {
    constexpr std::string_view kBind = "context.bind ";
    for (size_t at = text.find(kBind); at != std::string_view::npos; at = text.find(kBind, at + 1)) {
        const std::string fields(text.substr(at + kBind.size(), 64));
        char* end = nullptr;
        const long long width = std::strtoll(fields.c_str(), &end, 10);
        const long long height = std::strtoll(end, nullptr, 10);
        if (width > 0 && height > 0 && (width > kMaxPixels || height > kMaxPixels / width)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (BindsALargeBitmap(text)) return 0;
    static const ScratchFolder folder;
    static const std::string trace = (folder.path / "input.trace").string();
    std::ofstream(trace, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(size));
    std::vector<std::string> words = {"replay", trace, "--out", "/dev/null"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const int status = RunReplay(int(argv.size()), argv.data());
    if (status != 0 && status != 1) std::abort();
    return 0;
}
