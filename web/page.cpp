// The page's side of the program in WebAssembly: the module linked in and opened on a
// system of its own, one instance on a target the canvas's size, and the functions the
// page's script calls (lumitrail.js). Everything the page hands in (its query, the
// saved settings) is checked here: what does not fit is dropped with a one-line
// message, and the defaults serve.
//
// Two modes. Live: a real system (the browser's clocks), one AnimateFrame per
// animation frame of the browser, whose frame is the display wait. Virtual: with a
// `clock` parameter the query is read as `lumitrail render`'s options (clock, calls,
// interval, size, tag, no-screen; any other name is a setting), and the run is the
// same virtual run, so its last picture is the same.
#include <emscripten/emscripten.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"
#include "host/core/animation.h"
#include "host/core/open_module.h"
#include "host/core/published.h"
#include "softgl/softgl.h"
#include "system/damage.h"
#include "web/query.h"

extern "C" const Resident ResidentDescription;

namespace {

// Where the build puts the catalogs in the virtual file system, and where the saved
// settings are read and written in the settings file's format.
constexpr const char* kCatalogFolder = "/lumitrail/catalogs";
constexpr const char* kSettingsFile = "/settings/lumitrail";
constexpr int32_t kDefaultWidth = 640, kDefaultHeight = 480;

// The display wait of a live page: the browser's frame has passed when it calls.
struct BrowserFrame final : sys::Display {
    void WaitBeamBottom() override {}
};

struct Page {
    std::unique_ptr<sys::System> system;
    std::unique_ptr<softgl::SoftGL> gl;
    OpenModule module;
    BrowserFrame frame;
    Animation animation;
    std::vector<SettingItem> items;  // named from the English labels, as on the command line
    SettingValues values;
    std::vector<SettingArgument> raw;  // the query's tags
    bool virtualRun = false;
    int64_t interval = 0, callsLeft = 0;
    // The picture as the canvas takes it, kept whole: only what changed is converted.
    std::vector<uint8_t> rgba;
    uint64_t shownSerial = 0;              // the target whose picture rgba holds (0: none)
    uint32_t shownBlits = 0;               // its blits as of then
    std::vector<sys::DamageRect> changed;  // what the last lt_present converted
    std::string message;                   // one line: everything that was dropped
    std::string reply;                     // what the last call hands back as text
};

Page page;

void Note(const std::string& text) { page.message += (page.message.empty() ? "" : "; ") + text; }

void ReadSaved(const std::string& saved) {
    if (saved.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(kSettingsFile).parent_path(), ignored);
    {
        std::ofstream out(kSettingsFile, std::ios::binary);
        out << saved;
    }
    std::string error;
    std::vector<std::string> warnings;
    if (!ReadSettingsFile(kSettingsFile, page.items, page.values, &error, &warnings)) {
        page.values.assign(page.items.size(), std::nullopt);
        Note("the saved settings were not read (" + error + "), using the defaults");
        return;
    }
    for (const std::string& warning : warnings) Note("saved settings: " + warning);
}

std::string SavedText() {
    std::string error;
    if (!WriteSettingsFile(kSettingsFile, page.items, page.values, &error)) {
        Note(error);
        return {};
    }
    std::ifstream in(kSettingsFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The items named from their English labels, read on a system of their own.
bool ReadEnglishItems(std::string* error) {
    if (!LoadLinkedSettingItems(&ResidentDescription, kCatalogFolder, page.items, error)) return false;
    page.values.assign(page.items.size(), std::nullopt);
    return true;
}

bool Start(int32_t width, int32_t height, const SettingTags& tags, bool withScreen) {
    page.animation = {.system = page.system.get(),
                      .module = &page.module,
                      .withScreen = withScreen,
                      .display = page.virtualRun ? nullptr : &page.frame,
                      .tags = tags};
    std::string error;
    if (StartAnimation(page.animation, width, height, &error)) return true;
    Note(error);
    return false;
}

SettingTags LiveTags() { return TagsFor(page.items, page.values, page.raw, true); }

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else out += char(c);
    }
    return out + "\"";
}

// The panel: every item with its English name, its label and choices in the user's
// language, its range, value format and default, and the choices' swatches.
std::string PanelJson() {
    const ModuleDescriptor* descriptor = BlankerVectorsOf(page.module.base)->Describe(page.module.base);
    std::vector<SettingItem> shown = ReadSettingItems(descriptor);
    PublishedModule published = ReadPublished(descriptor);
    std::string out =
        "{\"name\":" + Json(published.name) + ",\"description\":" + Json(published.description) + ",\"items\":[";
    for (size_t i = 0; i < page.items.size() && i < shown.size() && i < published.items.size(); ++i) {
        const SettingItem& item = page.items[i];
        int32_t value = page.values[i].value_or(item.defaultValue);
        out += std::string(i ? "," : "") + "{\"name\":" + Json(item.name) + ",\"label\":" + Json(shown[i].label) +
               ",\"kind\":" + std::to_string(item.kind) + ",\"min\":" + std::to_string(item.minValue) +
               ",\"max\":" + std::to_string(item.maxValue) + ",\"default\":" + std::to_string(item.defaultValue) +
               ",\"value\":" + std::to_string(value) + ",\"format\":" + Json(published.items[i].format) +
               ",\"choices\":[";
        const std::vector<std::string>& labels = published.items[i].choices;
        for (size_t k = 0; k < labels.size(); ++k) {
            MarkedLabel marked = DecodeLabel(labels[k]);
            const std::string label = k < shown[i].choices.size() ? shown[i].choices[k] : "";
            out += std::string(k ? "," : "") + "{\"label\":" + Json(label);
            if (marked.swatch.address) {
                out += ",\"swatch\":{\"width\":" + std::to_string(marked.swatch.width) +
                       ",\"height\":" + std::to_string(marked.swatch.height) + ",\"argb\":[";
                for (size_t p = 0; p < marked.swatch.pixels.size(); ++p)
                    out += std::string(p ? "," : "") + std::to_string(marked.swatch.pixels[p]);
                out += "]}";
            }
            out += "}";
        }
        out += "]}";
    }
    return out + "]}";
}

// The rectangle of the target's picture in rgba as the canvas takes it: R, G, B, A
// bytes, A always 255.
void ConvertRect(const BitMap& bitMap, const sys::DamageRect& r) {
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(bitMap.pixels + size_t(y) * bitMap.bytesPerRow) + r.x;
        uint8_t* out = page.rgba.data() + (size_t(y) * bitMap.width + size_t(r.x)) * 4;
        int32_t x = 0;
#if defined(__wasm_simd128__)
        // Four pixels at a time: the bytes of each swapped into place, A set.
        const v128_t order = wasm_i8x16_make(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        const v128_t opaque = wasm_i32x4_splat(int32_t(0xFF000000));
        for (; x + 4 <= r.width; x += 4)
            wasm_v128_store(out + size_t(x) * 4,
                            wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(in + x), order), opaque));
#endif
        for (; x < r.width; ++x) {
            const uint32_t v = in[x];
            uint8_t* pixel = out + size_t(x) * 4;
            pixel[0] = uint8_t(v >> 16);
            pixel[1] = uint8_t(v >> 8);
            pixel[2] = uint8_t(v);
            pixel[3] = 255;
        }
    }
}

// Converts what changed since the last call into rgba and keeps it in page.changed:
// nothing when no blit came, the whole picture for a new target or when `whole`.
void TakeChanges(bool whole) {
    page.changed.clear();
    BitMap* bitMap = page.animation.target.bitMap;
    if (!bitMap) return;
    const uint32_t blits = page.animation.target.rastPort->blits;
    if (!whole && bitMap->serial == page.shownSerial && blits == page.shownBlits) return;
    sys::TakeDamage(*bitMap, page.changed);
    if (whole || bitMap->serial != page.shownSerial) {
        page.changed.assign(1, {0, 0, int32_t(bitMap->width), int32_t(bitMap->rows)});
        page.rgba.resize(size_t(bitMap->width) * bitMap->rows * 4);
    }
    page.shownSerial = bitMap->serial;
    page.shownBlits = blits;
    for (const sys::DamageRect& r : page.changed) ConvertRect(*bitMap, r);
}

}  // namespace

extern "C" {

// Opens the module and starts the animation; false when there is none (lt_message
// says why). A live page is width x height; a virtual run takes its own size.
EMSCRIPTEN_KEEPALIVE int lt_start(const char* query, const char* saved, int width, int height) {
    std::string error;
    if (!ReadEnglishItems(&error)) {
        Note(error);
        return 0;
    }
    PageQuery read = ReadPageQuery(query ? query : "", page.items);
    const RenderOptions& options = read.options;
    page.raw = options.settings;
    page.values = read.values;
    for (const std::string& note : read.notes) Note(note);
    page.virtualRun = options.clock.has_value();
    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = page.virtualRun;
    if (options.clock) systemOptions.start = *options.clock;
    page.system = std::make_unique<sys::System>(systemOptions);
    page.gl = std::make_unique<softgl::SoftGL>(&page.system->ledger());
    page.system->SetGL(page.gl.get());
    if (!OpenLinkedModule(*page.system, &ResidentDescription, kCatalogFolder, page.module, &error)) {
        Note(error);
        return 0;
    }
    if (page.virtualRun) {
        // Only the query's settings reach the module, as with `lumitrail render --clock`.
        SettingTags tags = TagsFor(page.items, page.values, page.raw, false);
        page.interval = options.interval.value_or(UpdateIntervalFor(tags));
        page.callsLeft = options.calls.value_or(1);
        return Start(options.width, options.height, tags, !options.noScreen);
    }
    // Settings given in the query win over the saved ones.
    SettingValues fromQuery = page.values;
    page.values.assign(page.items.size(), std::nullopt);
    ReadSaved(saved ? saved : "");
    for (size_t i = 0; i < fromQuery.size(); ++i)
        if (fromQuery[i]) page.values[i] = fromQuery[i];
    bool sizeOk = sys::PictureFits(width, height);
    if (!sizeOk) Note("the window is " + std::to_string(width) + "x" + std::to_string(height) + ", drawing 640x480");
    return Start(sizeOk ? width : kDefaultWidth, sizeOk ? height : kDefaultHeight, LiveTags(), true);
}

EMSCRIPTEN_KEEPALIVE int lt_is_virtual() { return page.virtualRun; }
EMSCRIPTEN_KEEPALIVE const char* lt_message() { return page.message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* lt_panel() {
    page.reply = page.module.base ? PanelJson() : "{\"items\":[]}";
    return page.reply.c_str();
}

// Virtual run: makes at most `count` more animation calls, each after its interval of
// virtual time; the number still to come.
EMSCRIPTEN_KEEPALIVE double lt_run(int count) {
    for (int n = 0; n < count && page.callsLeft > 0 && page.animation.instance; ++n, --page.callsLeft) {
        page.system->Advance(uint64_t(page.interval));
        Animate(page.animation);
    }
    return page.animation.instance ? double(page.callsLeft) : 0;
}

// Live: one animation call, for one frame of the browser.
EMSCRIPTEN_KEEPALIVE void lt_frame() {
    if (page.animation.instance && !page.virtualRun) Animate(page.animation);
}

// What changed in the picture since the last call (all of it with `whole`, for a
// canvas that was cleared), converted: the number of rectangles, 0 when nothing did.
// lt_rects gives them as x, y, width, height; lt_picture the picture as R, G, B, A
// bytes (its size: lt_width x lt_height), or null.
EMSCRIPTEN_KEEPALIVE int lt_present(int whole) {
    TakeChanges(whole != 0);
    return int(page.changed.size());
}
static_assert(sizeof(sys::DamageRect) == 4 * sizeof(int32_t));
EMSCRIPTEN_KEEPALIVE const int32_t* lt_rects() { return reinterpret_cast<const int32_t*>(page.changed.data()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* lt_picture() { return page.animation.target.bitMap ? page.rgba.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE int lt_width() {
    return page.animation.target.bitMap ? int(page.animation.target.bitMap->width) : 0;
}
EMSCRIPTEN_KEEPALIVE int lt_height() {
    return page.animation.target.bitMap ? int(page.animation.target.bitMap->rows) : 0;
}

// Live: a new size for the canvas; false (with a message) when there is no animation.
EMSCRIPTEN_KEEPALIVE int lt_resize(int width, int height) {
    if (page.virtualRun || !page.module.base || !sys::PictureFits(width, height)) return 0;
    if (page.animation.instance && int(page.animation.target.bitMap->width) == width &&
        int(page.animation.target.bitMap->rows) == height)
        return 1;
    std::string error;
    if (RestartAnimation(page.animation, width, height, &error)) return 1;
    Note(error);
    return 0;
}

// Live: item `index` set to `value` (out of range: the default), the animation started
// anew with it; the settings to save (the settings file's text).
EMSCRIPTEN_KEEPALIVE const char* lt_set(int index, int value) {
    page.reply.clear();
    if (page.virtualRun || index < 0 || size_t(index) >= page.items.size()) return page.reply.c_str();
    const SettingItem& item = page.items[size_t(index)];
    page.values[size_t(index)] = value >= item.minValue && value <= item.maxValue ? std::optional(value) : std::nullopt;
    page.reply = SavedText();
    if (page.module.base) {
        int32_t width = page.animation.target.bitMap ? int32_t(page.animation.target.bitMap->width) : kDefaultWidth;
        int32_t height = page.animation.target.bitMap ? int32_t(page.animation.target.bitMap->rows) : kDefaultHeight;
        StopAnimation(page.animation);
        Start(width, height, LiveTags(), true);
    }
    return page.reply.c_str();
}

}  // extern "C"
