/*
 * Reads the command lines of render and run into RenderOptions and RunOptions and writes both
 * commands' help. Small parsers check one value each; two tables tie them to option names, and
 * BindWith adds switches made from the list of settings. The parse functions of the two commands
 * hand all this to ApplyCommandLine, then check the --set assignments and the combinations of
 * options that no single value shows. They differ over a setting that does not fit: render stops
 * at the first, while run collects them, because a line that draws into a foreign window goes on
 * with warnings.
 */
#include "host/command_line/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/command_line/command_line.h"
#include "host/command_line/user_settings.h"

// Takes decimal or 0x hexadecimal with an optional minus, and only when the whole text is used up.
// Magnitudes stop at 2^40, past every 32-bit range, so callers can compare with their own limits
// before narrowing and the negation cannot overflow. A leading zero does not mean octal: "010" is
// 10.
std::optional<int64_t> ParseInteger(const std::string& text) {
    const char* p = text.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // strtoull itself would skip spaces and take a further sign, so the first character must be a
    // digit here. In base 10 a letter from a to f passes this test, but then strtoull stops on it
    // and the check of end refuses it.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(p, &end, base);
    if (errno != 0 || *end != '\0' || value > (1ull << 40)) return std::nullopt;
    return negative ? -int64_t(value) : int64_t(value);
}

// The text is split at its first 'x', so a hexadecimal width cannot be written: "0x280x480" has
// the width "0" and fails, while "640x0x1e0" is 640 by 480. Width and height keep their old values
// on failure.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto w = ParseInteger(text.substr(0, x)), h = ParseInteger(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > INT32_MAX || *h > INT32_MAX) return false;
    width = int32_t(*w);
    height = int32_t(*h);
    return true;
}

std::string SizeProblem(int32_t width, int32_t height) {
    if (sys::PictureFits(width, height)) return {};
    return "--size " + std::to_string(width) + "x" + std::to_string(height) + " is too large: " + LargestPicture();
}

bool ParseThreads(const std::string& text, std::optional<int32_t>& threads) {
    auto n = ParseInteger(text);
    if (!n || *n < 1) return false;
    threads = int32_t(std::min<int64_t>(*n, INT32_MAX));
    return true;
}

// The option wins over the environment, whose text is then not even looked at, so a bad value
// there fails only when it would be used. With no option and an unset or empty environment threads
// stays 0, meaning that no count was asked for; otherwise the count is held to the cores, 16 on 8
// cores giving 8.
bool DrawingThreads(std::optional<int32_t> option, const char* environment, int cores, int& threads,
                    std::string* error) {
    threads = 0;
    if (!option && environment && *environment) {
        if (!ParseThreads(environment, option)) {
            *error = std::string("LUMITRAIL_THREADS='") + environment + "' is not a thread count from 1";
            return false;
        }
    }
    if (option) threads = std::min(*option, int32_t(cores));
    return true;
}

namespace {

constexpr double kMaxSeconds = 1e7;
constexpr int64_t kMaxFps = 1000;

bool ParseClock(const std::string& text, DateStamp& stamp) {
    // A missing first colon makes b npos as well, so one test covers both. A third colon ends up
    // in the ticks text and fails in ParseInteger.
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    auto days = ParseInteger(text.substr(0, a)), minutes = ParseInteger(text.substr(a + 1, b - a - 1)),
         ticks = ParseInteger(text.substr(b + 1));
    if (!days || !minutes || !ticks || *days < 0 || *days > INT32_MAX || *minutes < 0 || *minutes >= 1440 ||
        *ticks < 0 || *ticks >= 3000)
        return false;
    stamp = {int32_t(*days), int32_t(*minutes), int32_t(*ticks)};
    return true;
}

bool ParseTag(const std::string& text, std::vector<SettingArgument>& settings) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    auto id = ParseInteger(text.substr(0, eq)), value = ParseInteger(text.substr(eq + 1));
    // The value may be written signed or unsigned, as both end up as the same 32 bits: -1 and
    // 4294967295 are each stored as 0xFFFFFFFF. CheckSetOptions passes over these raw tags.
    if (!id || !value || *id < 0 || *id > UINT32_MAX || *value < INT32_MIN || *value > UINT32_MAX) return false;
    settings.push_back({true, uint32_t(*id), uint32_t(*value), {}});
    return true;
}

bool ParseCount(const std::string& text, std::optional<int64_t>& out) {
    auto n = ParseInteger(text);
    if (!n || *n < 0 || *n > INT32_MAX) return false;
    out = *n;
    return true;
}

bool ParseSeconds(const std::string& text, std::optional<double>& out) {
    // strtod would also take leading spaces, a sign, "inf" and "nan"; demanding a digit or point
    // first shuts those out. A lone "." passes but converts nothing, so end still points at it and
    // it is refused.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds) return false;
    out = value;
    return true;
}

// Only the '=' is checked, since the tables do not know the list of settings; CheckSetOptions
// judges name and value after the whole line has been read.
bool ParseSetting(const std::string& text, std::vector<SettingArgument>& settings) {
    if (text.find('=') == std::string::npos) return false;
    settings.push_back({false, 0, 0, text});
    return true;
}

bool ParseRate(const std::string& text, std::optional<int32_t>& out) {
    auto n = ParseInteger(text);
    if (!n || *n < 1 || *n > kMaxFps) return false;
    out = int32_t(*n);
    return true;
}

template <class Options>
bool Ignored(Options&, const std::string&) {
    return true;
}

// Each entry's function must return true for a good value. Where it stores something, the comma
// operator or the value of the assignment itself supplies that true, and a bad value leaves the
// option as it was. The order here is the order of the help.
const OptionSpec<RenderOptions> kRenderOptions[] = {
    {"out", "FILE", "write the last picture (.png) or a video (.mp4, .webm); more than once for several",
     [](RenderOptions& o, const std::string& v) { return !v.empty() && (o.outs.push_back(v), true); }},
    {"seconds", "S", "render S seconds of the animation",
     [](RenderOptions& o, const std::string& v) { return ParseSeconds(v, o.seconds); }},
    {"calls", "N", "render N animation calls (default 1, or 10 seconds' worth for a video)",
     [](RenderOptions& o, const std::string& v) { return ParseCount(v, o.calls); }},
    {"rate", "FPS", "video frames per second, the display's refresh (default 30 for a video)",
     [](RenderOptions& o, const std::string& v) { return ParseRate(v, o.rate); }},
    {"size", "WxH", "the picture's size in pixels (default 640x480)",
     [](RenderOptions& o, const std::string& v) { return ParseSize(v, o.width, o.height); }},
    {"clock", "DAYS:MINUTES:TICKS", "a reproducible run from this clock reading, with only the settings given here",
     [](RenderOptions& o, const std::string& v) {
         DateStamp stamp;
         return ParseClock(v, stamp) && (o.clock = stamp, true);
     }},
    {"interval", "US", "virtual microseconds before each call (default: the update rate's)",
     [](RenderOptions& o, const std::string& v) { return ParseCount(v, o.interval); }},
    {"tag", "ID=VALUE", "a raw setting tag for the create tag list",
     [](RenderOptions& o, const std::string& v) { return ParseTag(v, o.settings); }},
    {"set", "NAME=VALUE", "a setting by name (lumitrail prefs lists them)",
     [](RenderOptions& o, const std::string& v) { return ParseSetting(v, o.settings); }},
    {"trace", "FILE", "write every drawing call to FILE (- for standard output)",
     [](RenderOptions& o, const std::string& v) { return !v.empty() && (o.trace = v, true); }},
    {"no-screen", nullptr, "a drawing target without a screen: nothing waits for the display",
     [](RenderOptions& o, const std::string&) { return o.noScreen = true; }},
    {"threads", "N", "draw on N threads, at most the cores (default: $LUMITRAIL_THREADS, else as the picture asks)",
     [](RenderOptions& o, const std::string& v) { return ParseThreads(v, o.threads); }},
};

// Options apply in the order given, so of --fps and --no-fps, or of the two quit switches, the
// last one counts. Entries without help text are accepted but left out of the list; RunHelp names
// them in its own lines instead.
const OptionSpec<RunOptions> kRunOptions[] = {
    {"fullscreen", nullptr, "cover the screen, as a screen saver does",
     [](RunOptions& o, const std::string&) { return o.fullscreen = true; }},
    {"size", "WxH", "the window's size in pixels",
     [](RunOptions& o, const std::string& v) { return ParseSize(v, o.width, o.height); }},
    {"display", "N", "the monitor to cover, from 0 (HOST:N names an X display instead)",
     [](RunOptions& o, const std::string& v) {
         if (v.find(':') != std::string::npos) return o.display = v, true;
         auto n = ParseInteger(v);
         return n && *n >= 0 && *n < 64 && (o.monitor = int32_t(*n), true);
     }},
    {"all-displays", nullptr, "cover every monitor",
     [](RunOptions& o, const std::string&) { return o.allDisplays = true; }},
    {"quit-on-input", nullptr, "end on any key, click or movement of the mouse (the default when full screen)",
     [](RunOptions& o, const std::string&) { return o.quitOnInput = true, true; }},
    {"no-quit-on-input", nullptr, "end only on q, Escape or closing the window",
     [](RunOptions& o, const std::string&) { return o.quitOnInput = false, true; }},
    {"fps", nullptr, "show frames and updates per second",
     [](RunOptions& o, const std::string&) { return o.showFps = true; }},
    {"no-fps", nullptr, nullptr, [](RunOptions& o, const std::string&) { return !(o.showFps = false); }},
    {"stats", nullptr, "at the end: pictures shown, those late and why, processor time, one whole picture's copy",
     [](RunOptions& o, const std::string&) { return o.stats = true; }},
    {"calls", "N", "stop after N animation calls",
     [](RunOptions& o, const std::string& v) { return ParseCount(v, o.calls); }},
    {"seconds", "S", "stop after S seconds",
     [](RunOptions& o, const std::string& v) { return ParseSeconds(v, o.seconds); }},
    {"set", "NAME=VALUE", "a setting by name (lumitrail prefs lists them)",
     [](RunOptions& o, const std::string& v) { return ParseSetting(v, o.settings); }},
    {"root", nullptr, "draw into the root window or $XSCREENSAVER_WINDOW, as an XScreenSaver hack",
     [](RunOptions& o, const std::string&) { return o.root = true; }},
    {"window-id", "ID", "draw into this X window",
     [](RunOptions& o, const std::string& v) {
         // Zero is refused because ForeignWindow and ParseRunOptions take a windowId of 0 to mean
         // that none was given.
         auto id = ParseInteger(v);
         return id && *id > 0 && *id <= UINT32_MAX && (o.windowId = uint32_t(*id), true);
     }},
    // The other options XScreenSaver gives its hacks, which mean nothing here; the
    // module paces itself by its update setting, whatever -delay says.
    {"window", nullptr, nullptr, Ignored<RunOptions>},
    {"mono", nullptr, nullptr, Ignored<RunOptions>},
    {"install", nullptr, nullptr, Ignored<RunOptions>},
    {"noinstall", nullptr, nullptr, Ignored<RunOptions>},
    {"pair", nullptr, nullptr, Ignored<RunOptions>},
    {"visual", "VISUAL", nullptr, Ignored<RunOptions>},
    {"delay", "USECS", nullptr, [](RunOptions&, const std::string& v) { return ParseInteger(v).has_value(); }},
    // X programs' -geometry: its size is the window's (when --size is not given), its
    // place is left to the window manager, and a hack's window is given.
    {"geometry", "WxH[+X+Y]", nullptr,
     [](RunOptions& o, const std::string& v) {
         // Cuts off the place: "800x600+10-5" leaves "800x600", and without a sign npos keeps the
         // whole text. The size goes into fields of its own so that --size wins whichever comes
         // first.
         const size_t place = v.find_first_of("+-");
         return ParseSize(v.substr(0, place), o.geometryWidth, o.geometryHeight);
     }},
};

const char* ValueForm(const SettingItem& item) { return item.kind == PrefKindInteger ? "N" : "CHOICE"; }

// A setting of the command line that does not fit: its usage error, and what a hack
// makes of it instead.
struct Refusal {
    std::string error, instead;
};

// What a hack makes of a setting that does not fit, where `refused` collects them: a
// hack's line, where XScreenSaver keeps its settings (perhaps from an older dialog),
// takes it as the settings file takes a line, a number out of range clamped and
// anything else passed over. False (a usage error) without `refused`.
bool Refuse(const SettingItem* item, const CheckedValue& checked, const std::string& error,
            std::vector<SettingArgument>& settings, size_t at, std::vector<Refusal>* refused) {
    // item may be null, for a name that matches no setting, as long as the check is not
    // OutOfRange: only the clamped case reads it.
    if (!refused) return false;
    const bool clamped = checked.check == ValueCheck::OutOfRange;
    // The replacement goes in at the given index: the end of the list for a switch, or the place
    // of the --set argument that CheckSetOptions has just removed, so the order of the settings is
    // kept.
    if (clamped)
        settings.insert(settings.begin() + long(at), SettingArgument{})->text =
            item->name + "=" + ValueText(*item, checked.value);
    Refusal& refusal = refused->emplace_back();
    refusal.error = error;
    refusal.instead = clamped ? "using " + ValueText(*item, checked.value) : "passed over";
    return true;
}

// A setting's switch: `--NAME VALUE`, or `--NAME` and `--no-NAME` for an on/off item;
// each adds "NAME=VALUE" to the settings.
std::vector<BoundOption> SettingSwitches(const std::vector<SettingItem>& items, std::vector<SettingArgument>& settings,
                                         std::vector<Refusal>* refused) {
    // The functions built here keep references to items and settings and the pointer refused, so
    // what these refer to must outlive the returned options.
    std::vector<BoundOption> switches;
    for (const SettingItem& item : items) {
        // With fixed set, the switch stands for that value and v is ignored: --no-NAME adds
        // "NAME=off". A null fixed takes the value from the line. The switch is spelt by
        // item.option, while the assignment it adds uses item.name.
        auto add = [&](const std::string& option, const char* form, const char* fixed) {
            auto accepts = [&item, fixed](const std::string& v) {
                return CheckSettingValue(item, fixed ? fixed : v).check == ValueCheck::Taken;
            };
            auto apply = [&item, &settings, refused, option, fixed](const std::string& v) {
                const std::string value = fixed ? fixed : v;
                const CheckedValue checked = CheckSettingValue(item, value);
                // Without a refused list Refuse returns false, and ApplyCommandLine then words the
                // error itself; with one, the message made here is kept and parsing goes on.
                if (checked.check != ValueCheck::Taken)
                    return Refuse(&item, checked,
                                  "bad value '" + value + "' for --" + option + " (expected " + ValueRange(item) + ")",
                                  settings, settings.size(), refused);
                settings.emplace_back().text = item.name + "=" + value;
                return true;
            };
            // Filled in place: GCC 12 at -O3 takes a braced temporary's strings for uninitialised.
            BoundOption& bound = switches.emplace_back();
            bound.name = {option, form, nullptr};
            bound.expected = ValueRange(item);
            bound.apply = apply;
            bound.accepts = accepts;
        };
        if (item.kind == PrefKindBoolean) {
            add(item.option, nullptr, "on");
            add("no-" + item.option, nullptr, "off");
        } else {
            add(item.option, ValueForm(item), nullptr);
        }
    }
    return switches;
}

// A command's line: its own options by its table, the setting switches into
// options.settings.
template <class Options, size_t N>
std::vector<BoundOption> BindWith(const OptionSpec<Options> (&table)[N], const std::vector<SettingItem>& items,
                                  Options& options, std::vector<Refusal>* refused) {
    std::vector<BoundOption> bound = Bind(table, options);
    for (BoundOption& s : SettingSwitches(items, options.settings, refused)) bound.push_back(std::move(s));
    return bound;
}

// The settings given by --set NAME=VALUE, checked as the switches are; false with the
// usage error of the first that is not taken, unless `refused` collects them.
bool CheckSetOptions(const std::vector<SettingItem>& items, std::vector<SettingArgument>& settings,
                     std::vector<Refusal>* refused, std::string* error) {
    // Settings added by the switches are in the same list and are checked once more. When an entry
    // is removed and nothing replaces it, the index steps back so that the next entry, now at i,
    // is not skipped; at 0 the unsigned index wraps and ++i brings it back to 0.
    for (size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].raw) continue;
        size_t index;
        const CheckedValue checked = CheckAssignment(items, settings[i].text, index);
        if (checked.check == ValueCheck::Taken) continue;
        *error = SetRefusal(items, index, settings[i].text, checked);
        // The entry is removed before Refuse runs, as Refuse puts a clamped one in at the same
        // index. An index past the items means that the name matched none of them.
        settings.erase(settings.begin() + long(i));
        if (!Refuse(index < items.size() ? &items[index] : nullptr, checked, *error, settings, i, refused))
            return false;
        // What stands in the refused one's place, if anything, is taken.
        if (checked.check != ValueCheck::OutOfRange) --i;
    }
    return true;
}

std::string SettingsHelp(const std::vector<SettingItem>& items) {
    std::vector<std::string> forms, helps;
    for (const SettingItem& item : items) {
        forms.push_back(item.kind == PrefKindBoolean ? item.option + ", --no-" + item.option : item.option);
        helps.push_back(item.label + " (" + ValueRange(item) + ")");
    }
    // OptionName holds only a pointer to its help, so helps must be complete first: growing it
    // could move the strings and leave the pointers behind.
    std::vector<OptionName> names;
    for (size_t i = 0; i < items.size(); ++i)
        names.push_back({forms[i], items[i].kind == PrefKindBoolean ? nullptr : ValueForm(items[i]), helps[i].c_str()});
    // Measured in a window: the module's step timer is looked at once a refresh.
    return OptionsHelp(names) +
           "  A step waits for the display's next refresh after its interval: at 60 Hz the\n"
           "  updates 30, 25, 20, 15, 10 give about 30, 20, 16, 12.5, 9 steps a second.\n";
}

}  // namespace

bool ParseRenderOptions(int argc, char** argv, const std::vector<SettingItem>& items, RenderOptions& options,
                        std::string* error) {
    CommandLine line;
    // The default rules allow no words and refuse unknown options, and the null list makes the
    // first setting that does not fit a usage error.
    if (!ApplyCommandLine(argc, argv, BindWith(kRenderOptions, items, options, nullptr), {}, line, error)) return false;
    options.help = line.help;
    options.version = line.version;
    if (options.help || options.version) return true;
    if (!CheckSetOptions(items, options.settings, nullptr, error)) return false;
    if (options.calls && options.seconds) {
        *error = "give --calls or --seconds, not both";
        return false;
    }
    if (*error = SizeProblem(options.width, options.height); !error->empty()) return false;
    if (options.rate && options.interval) {
        *error = "give --rate or --interval, not both";
        return false;
    }
    return true;
}

std::string RenderHelp(const std::vector<SettingItem>& items) {
    return "usage: lumitrail render --out FILE [OPTIONS]\n"
           "The animation into files on a virtual clock, as fast as the machine allows.\n\n"
           "Options:\n" +
           CommandOptionsHelp(NamesOf(kRenderOptions)) + "\nSettings (as for lumitrail run):\n" + SettingsHelp(items);
}

bool ParseRunOptions(int argc, char** argv, const std::vector<SettingItem>& items, RunOptions& options,
                     std::string* error) {
    CommandLine line;
    std::vector<Refusal> refused;
    const std::vector<BoundOption> bound = BindWith(kRunOptions, items, options, &refused);
    // With these rules unknown options and stray words do not fail here. They are gathered in
    // unknown, with a ready message in refusal, and the function can still return true, leaving
    // the decision to the caller.
    if (!ApplyCommandLine(argc, argv, bound, {SIZE_MAX, true}, line, error)) return false;
    options.help = line.help;
    options.version = line.version;
    options.unknown = line.unknown;
    for (const std::string& word : line.words) options.unknown.push_back(word);
    if (!options.unknown.empty()) options.refusal = RefusalOf(options.unknown[0], bound);
    if (options.help || options.version) return true;
    // With a list given, CheckSetOptions returns true in every case, so its result is not used;
    // what it found is in refused, after the refusals from the switches.
    CheckSetOptions(items, options.settings, &refused, error);
    bool foreign = options.root || options.windowId;
    // For a window of our own the first refusal ends the command; for a foreign window each
    // becomes a warning that says what is done instead.
    if (!refused.empty() && !foreign) {
        *error = refused[0].error;
        return false;
    }
    for (const Refusal& refusal : refused) options.settingWarnings.push_back(refusal.error + "; " + refusal.instead);
    if (options.calls && options.seconds) {
        *error = "give --calls or --seconds, not both";
        return false;
    }
    // ParseSize refuses zero, so a zero width means that --size was not given.
    if (options.width && (*error = SizeProblem(options.width, options.height), !error->empty())) return false;
    if (foreign && (options.fullscreen || options.width || options.allDisplays)) {
        *error = std::string(options.fullscreen ? "--fullscreen"
                             : options.width    ? "--size"
                                                : "--all-displays") +
                 " is for a window of our own, not with " + (options.root ? "--root" : "--window-id");
        return false;
    }
    // For a foreign window -geometry is ignored rather than refused, unlike --size above.
    if (!foreign && !options.width) {
        options.width = options.geometryWidth;
        options.height = options.geometryHeight;
    }
    return true;
}

std::string RunHelp(const std::vector<SettingItem>& items) {
    return "usage: lumitrail [run] [OPTIONS]\n"
           "The animation in a window, or full screen, with the saved settings (lumitrail\n"
           "prefs). As an XScreenSaver hack (--root, which draws into $XSCREENSAVER_WINDOW\n"
           "when the saver gives one, or --window-id) it takes its settings from its\n"
           "command line only.\n\n"
           "Options:\n" +
           CommandOptionsHelp(NamesOf(kRunOptions)) +
           "  XScreenSaver's -window, -mono, -install, -noinstall, -visual V, -pair, -no-fps\n"
           "  and -delay N are accepted and change nothing; -geometry WxH+X+Y gives a window\n"
           "  of our own its size.\n"
           "\nSettings (one dash works as well as two):\n" +
           SettingsHelp(items);
}

// Matches whole names only, not abbreviations. ApplyCommandLine adds --help and --version to every
// command and they stand in neither table, so they are named here.
bool IsCommandOption(const std::string& name) {
    for (const auto& spec : kRunOptions)
        if (name == spec.name) return true;
    for (const auto& spec : kRenderOptions)
        if (name == spec.name) return true;
    return name == "help" || name == "version";
}

// --window-id comes first, then the environment, and that only with --root. True with window 0
// means that neither gave a window; false is kept for an environment text that is not an id.
bool ForeignWindow(const RunOptions& options, const char* environment, uint32_t& window, std::string* error) {
    window = options.windowId;
    if (window || !options.root || !environment) return true;
    auto id = ParseInteger(environment);
    // ParseInteger takes hexadecimal too, so "0x1a00007" gives 27262983.
    if (!id || *id <= 0 || *id > UINT32_MAX) {
        *error = std::string("XSCREENSAVER_WINDOW='") + environment + "' is not a window id";
        return false;
    }
    window = uint32_t(*id);
    return true;
}
