/*
 * Holds the file helpers that need no system-specific calls beyond read. Temporary names are built
 * and recognised from one marker and alphabet, so both sides must change together. LineReader
 * hands out views into a single buffer, where begin_ to end_ is what has been read but not yet
 * returned. Printable decodes text one character at a time and escapes what a terminal should not
 * get.
 */
#include "host/core/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/core/files_platform.h"

namespace {

constexpr size_t kReadBlock = 65536;

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kMarker = ".lumitrail-";

// The length of the UTF-8 sequence at the start of `text`, 0 when there is none (a
// stray or missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t Utf8Sequence(std::string_view text, uint32_t* code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length; C0 80 decodes to 0, below 0x80, and is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

void Escape(std::string_view bytes, std::string& out) {
    for (char c : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
        out += escape;
    }
}

}  // namespace

std::string TemporaryName(const std::string& stem, const unsigned char (&random)[kRandomLetters]) {
    std::string name = stem + std::string(kMarker);
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

bool IsTemporaryName(std::string_view name) {
    // The size check keeps the subtractions below from wrapping.
    if (name.size() < kMarker.size() + kRandomLetters || name[0] != '.') return false;
    if (name.substr(name.size() - kRandomLetters - kMarker.size(), kMarker.size()) != kMarker) return false;
    // strchr also finds the ending NUL, so a NUL in the name is ruled out first.
    return std::all_of(name.end() - kRandomLetters, name.end(), [](char c) { return c && std::strchr(kLetters, c); });
}

bool OutputFile::Fail(int reason, std::string* error) {
    *error = "cannot write " + path_ + ": " + std::strerror(reason);
    Discard();
    // Set again because the calls in Discard may change errno.
    errno = reason;
    return false;
}

// One byte beyond the limit ensures that read has room whenever it is reached, so its 0 means the
// end of input.
LineReader::LineReader(int fd, size_t limit) : fd_(fd), limit_(limit), buffer_(std::max(kReadBlock, limit + 1)) {}

LineReader::Result LineReader::Next(std::string_view& line) {
    for (size_t searched = begin_;;) {
        const void* newline = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
        if (newline) {
            const char* at = static_cast<const char*>(newline);
            line = std::string_view(buffer_.data() + begin_, size_t(at - buffer_.data()) - begin_);
            begin_ = size_t(at - buffer_.data()) + 1;
            return line.size() > limit_ ? Result::TooLong : Result::Line;
        }
        // begin_ stays put, so a further call gives TooLong again.
        if (end_ - begin_ > limit_) return Result::TooLong;
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // Bytes already searched are not scanned again after the next read.
        searched = end_;
        ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) return Result::Failed;
        if (n == 0) {
            if (begin_ == end_) return Result::End;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return Result::Line;
        }
        end_ += size_t(n);
    }
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Printable(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[at]);
        uint32_t code = u;
        const size_t length = u < 0x80 ? 1 : Utf8Sequence(text.substr(at), &code);
        // A bad byte is escaped alone and decoding resumes at the next one.
        const std::string_view character = text.substr(at, std::max<size_t>(length, 1));
        // C2 9B decodes to U+009B, so both its bytes are escaped; newlines and tabs are escaped
        // too.
        if (code < 0x20 || (code >= 0x7f && code < 0xa0) || length == 0) Escape(character, out);
        else out += character;
        at += character.size();
    }
    return out;
}
