#include "windows/dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/command_line/user_settings.h"
#include "host/core/open_module.h"
#include "host/core/published.h"
#include "system/wide.h"

extern "C" const Resident ResidentDescription;

namespace {

// What a control shows of an item, in the user's language.
struct DialogItem {
    std::wstring label;
    uint32_t kind = 0;  // PrefKindBoolean, PrefKindInteger or PrefKindChoice
    int32_t defaultValue = 0, minValue = 0, maxValue = 0;
    std::string format;                 // integers: the value's format
    std::vector<std::wstring> choices;  // choices: their labels
    std::vector<Swatch> swatches;       // colours: one per choice, else none
};

struct DialogText {
    std::wstring title;
    std::vector<DialogItem> items;
};

struct Dialog {
    DialogText text;
    StoredSettings stored;        // the items under the store's names, and what it held
    std::vector<int32_t> opened;  // the values the dialog opened with
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    HFONT font = nullptr;
    HWND window = nullptr;
    std::vector<HWND> labels, controls, notes;  // per item; notes: the value in words, or null
};

enum ControlId : int { kDefaultsButton = 10, kFirstControl = 100 };

// The grid of colour swatches: columns, and the cell of one swatch at 96 DPI.
constexpr int kSwatchColumns = 9;
constexpr int kSwatchCellWidth = 40, kSwatchCellHeight = 26;

// Without catalogs beside the program the module speaks English.
std::string CatalogFolder() { return FindProgramFolders().modules + "/catalogs"; }

DialogItem DialogItemOf(const SettingItem& shown, const PublishedItem& published) {
    DialogItem item;
    item.label = sys::Wide(shown.label);
    item.kind = shown.kind;
    item.defaultValue = shown.defaultValue;
    item.minValue = shown.minValue;
    item.maxValue = shown.maxValue;
    item.format = published.format;
    for (const std::string& choice : shown.choices) item.choices.push_back(sys::Wide(choice));
    for (const std::string& choice : published.choices) item.swatches.push_back(DecodeLabel(choice).swatch);
    // Swatches for every choice or none: a list of colours, or of words.
    if (item.swatches.size() != item.choices.size() ||
        !std::all_of(item.swatches.begin(), item.swatches.end(), [](const Swatch& s) { return s.address != 0; }))
        item.swatches.clear();
    return item;
}

// The module's items as it publishes them in the user's language (the system's locale
// takes it from Windows).
bool ReadDialogText(DialogText& text, std::string* error) {
    sys::System system;
    OpenModule module;
    if (!OpenLinkedModule(system, &ResidentDescription, CatalogFolder(), module, error)) return false;
    // The swatches are read while the module, which holds them, is open.
    const ModuleDescriptor* descriptor = BlankerVectorsOf(module.base)->Describe(module.base);
    const PublishedModule published = ReadPublished(descriptor);
    const std::vector<SettingItem> shown = ReadSettingItems(descriptor);
    text.title = sys::Wide(published.name);
    for (size_t i = 0; i < shown.size() && i < published.items.size(); ++i)
        text.items.push_back(DialogItemOf(shown[i], published.items[i]));
    CloseBlankerModule(system, module);
    return true;
}

int Scaled(const Dialog& d, int pixels) { return MulDiv(pixels, int(d.dpi), USER_DEFAULT_SCREEN_DPI); }

// A call of user32 that some versions (and wine) do not have: null there.
template <typename Function>
Function FromUser32(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Windows' own word for a button (OK, Cancel), in the user's language, as its message
// boxes have it; the English one where user32 has none to give.
std::wstring ButtonText(UINT id, const wchar_t* english) {
    const auto get = FromUser32<const wchar_t*(WINAPI*)(UINT)>("MB_GetString");
    const wchar_t* text = get ? get(id - 1) : nullptr;
    return text && *text ? text : english;
}

std::wstring ValueNote(const DialogItem& item, int32_t value) {
    if (item.kind == PrefKindInteger) return sys::Wide(ApplyFormat(item.format, value));
    if (!item.swatches.empty() && value >= 0 && size_t(value) < item.choices.size()) return item.choices[size_t(value)];
    return {};
}

void ShowValue(const Dialog& d, size_t index, int32_t value) {
    const DialogItem& item = d.text.items[index];
    HWND control = d.controls[index];
    if (item.kind == PrefKindInteger) SendMessageW(control, TBM_SETPOS, TRUE, value);
    else if (item.kind == PrefKindBoolean) SendMessageW(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    else if (!item.swatches.empty()) SendMessageW(control, LB_SETCURSEL, WPARAM(value), 0);
    else SendMessageW(control, CB_SETCURSEL, WPARAM(value), 0);
    if (d.notes[index]) SetWindowTextW(d.notes[index], ValueNote(item, value).c_str());
}

int32_t ControlValue(const Dialog& d, size_t index) {
    const DialogItem& item = d.text.items[index];
    HWND control = d.controls[index];
    if (item.kind == PrefKindInteger) return int32_t(SendMessageW(control, TBM_GETPOS, 0, 0));
    if (item.kind == PrefKindBoolean) return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const LRESULT at = SendMessageW(control, item.swatches.empty() ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    return at < 0 ? item.defaultValue : int32_t(at);
}

HWND Child(HWND parent, const wchar_t* type, const wchar_t* text, DWORD style, int id, DWORD extended = 0) {
    return CreateWindowExW(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
}

// The controls in tab order: each item's label, control and note, then the buttons.
void MakeControls(Dialog& d) {
    for (size_t i = 0; i < d.text.items.size(); ++i) {
        const DialogItem& item = d.text.items[i];
        const int id = kFirstControl + int(i);
        d.labels.push_back(Child(d.window, WC_STATICW, item.label.c_str(), SS_NOPREFIX | SS_CENTERIMAGE, -1));
        HWND control = nullptr;
        HWND note = nullptr;
        if (item.kind == PrefKindInteger) {
            control = Child(d.window, TRACKBAR_CLASSW, L"", WS_TABSTOP | WS_GROUP | TBS_HORZ | TBS_NOTICKS, id);
            SendMessageW(control, TBM_SETRANGEMIN, FALSE, item.minValue);
            SendMessageW(control, TBM_SETRANGEMAX, FALSE, item.maxValue);
            SendMessageW(control, TBM_SETLINESIZE, 0, 1);
            SendMessageW(control, TBM_SETPAGESIZE, 0, std::max(1, (item.maxValue - item.minValue) / 10));
        } else if (item.kind == PrefKindBoolean) {
            control = Child(d.window, WC_BUTTONW, L"", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, id);
        } else if (!item.swatches.empty()) {
            control = Child(d.window, WC_LISTBOXW, L"",
                            WS_TABSTOP | WS_GROUP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_MULTICOLUMN |
                                LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                            id, WS_EX_CLIENTEDGE);
            for (const std::wstring& choice : item.choices)
                SendMessageW(control, LB_ADDSTRING, 0, LPARAM(choice.c_str()));
        } else {
            control = Child(d.window, WC_COMBOBOXW, L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, id);
            for (const std::wstring& choice : item.choices)
                SendMessageW(control, CB_ADDSTRING, 0, LPARAM(choice.c_str()));
        }
        if (item.kind == PrefKindInteger || !item.swatches.empty())
            note = Child(d.window, WC_STATICW, L"", SS_NOPREFIX | SS_CENTERIMAGE, -1);
        d.controls.push_back(control);
        d.notes.push_back(note);
    }
    Child(d.window, WC_BUTTONW, ButtonText(IDOK, L"OK").c_str(), WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, IDOK);
    Child(d.window, WC_BUTTONW, ButtonText(IDCANCEL, L"Cancel").c_str(), WS_TABSTOP, IDCANCEL);
    Child(d.window, WC_BUTTONW, L"&Defaults", WS_TABSTOP, kDefaultsButton);
}

// The calls for a window's own DPI came with Windows 10; before it every window has the
// system's DPI, which the calls without one give.
UINT WindowDpi(HWND window) {
    if (const auto get = FromUser32<UINT(WINAPI*)(HWND)>("GetDpiForWindow")) return get(window);
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return UINT(dpi);
}

int MetricAt(int index, UINT dpi) {
    const auto get = FromUser32<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    return get ? get(index, dpi) : GetSystemMetrics(index);
}

// The message font at the window's DPI.
HFONT MessageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const auto get = FromUser32<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");
    const bool read = get ? get(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                          : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return read ? CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
}

int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

// The widest label, and the widest note any value can have.
void MeasureTexts(const Dialog& d, int& labelWidth, int& noteWidth) {
    HDC dc = GetDC(d.window);
    HGDIOBJ previous = SelectObject(dc, d.font);
    labelWidth = noteWidth = 0;
    for (const DialogItem& item : d.text.items) {
        labelWidth = std::max(labelWidth, TextWidth(dc, item.label));
        if (item.kind == PrefKindInteger)
            for (int32_t value : {item.minValue, item.maxValue, item.defaultValue})
                noteWidth = std::max(noteWidth, TextWidth(dc, ValueNote(item, value)));
        for (int32_t k = 0; !item.swatches.empty() && k < int32_t(item.choices.size()); ++k)
            noteWidth = std::max(noteWidth, TextWidth(dc, ValueNote(item, k)));
    }
    SelectObject(dc, previous);
    ReleaseDC(d.window, dc);
}

void Place(HWND window, int x, int y, int width, int height) {
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sizes and places every control for the window's DPI and returns the client area's
// size; a new DPI (a move to another monitor) lays it out anew.
SIZE Layout(Dialog& d) {
    if (d.font) DeleteObject(d.font);
    d.font = MessageFont(d.dpi);
    for (HWND child = GetWindow(d.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, WPARAM(d.font), FALSE);
    int labelWidth = 0, noteWidth = 0;
    MeasureTexts(d, labelWidth, noteWidth);
    const int margin = Scaled(d, 11), gap = Scaled(d, 7), row = Scaled(d, 25);
    const int cellWidth = Scaled(d, kSwatchCellWidth), cellHeight = Scaled(d, kSwatchCellHeight);
    const int edge = MetricAt(SM_CXEDGE, d.dpi);
    const int controlWidth = kSwatchColumns * cellWidth + 2 * edge;
    const int controlX = margin + labelWidth + gap, noteX = controlX + controlWidth + gap;
    int y = margin;
    for (size_t i = 0; i < d.text.items.size(); ++i) {
        const DialogItem& item = d.text.items[i];
        int height = row;
        if (item.kind == PrefKindInteger) {
            height = Scaled(d, 30);
            Place(d.controls[i], controlX, y, controlWidth, height);
        } else if (item.kind == PrefKindBoolean) {
            Place(d.controls[i], controlX, y, row, height);
        } else if (!item.swatches.empty()) {
            const int rows = (int(item.choices.size()) + kSwatchColumns - 1) / kSwatchColumns;
            height = rows * cellHeight + 2 * edge;
            SendMessageW(d.controls[i], LB_SETITEMHEIGHT, 0, cellHeight);
            SendMessageW(d.controls[i], LB_SETCOLUMNWIDTH, WPARAM(cellWidth), 0);
            Place(d.controls[i], controlX, y, controlWidth, height);
        } else {
            // A drop-down list is placed with its open list's height and has its own.
            Place(d.controls[i], controlX, y, controlWidth, row * int(std::min<size_t>(item.choices.size() + 1, 14)));
            RECT closed;
            GetWindowRect(d.controls[i], &closed);
            height = closed.bottom - closed.top;
        }
        Place(d.labels[i], margin, y, labelWidth, std::min(height, Scaled(d, 30)));
        if (d.notes[i]) Place(d.notes[i], noteX, y, noteWidth, std::min(height, Scaled(d, 30)));
        y += height + Scaled(d, 6);
    }
    const int width = noteX + noteWidth + margin;
    const int buttonWidth = Scaled(d, 88), buttonHeight = Scaled(d, 26);
    y += Scaled(d, 6);
    Place(GetDlgItem(d.window, kDefaultsButton), margin, y, buttonWidth, buttonHeight);
    Place(GetDlgItem(d.window, IDCANCEL), width - margin - buttonWidth, y, buttonWidth, buttonHeight);
    Place(GetDlgItem(d.window, IDOK), width - margin - 2 * buttonWidth - gap, y, buttonWidth, buttonHeight);
    return {width, y + buttonHeight + margin};
}

// The window around a client area of `client` at the dialog's DPI.
SIZE WindowSize(const Dialog& d, SIZE client) {
    RECT r{0, 0, client.cx, client.cy};
    const DWORD style = DWORD(GetWindowLongW(d.window, GWL_STYLE)),
                extended = DWORD(GetWindowLongW(d.window, GWL_EXSTYLE));
    if (const auto adjust = FromUser32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi"))
        adjust(&r, style, FALSE, extended, d.dpi);
    else AdjustWindowRectEx(&r, style, FALSE, extended);
    return {r.right - r.left, r.bottom - r.top};
}

// Centred over the owner, or on the monitor the dialog is on, and kept on its work area.
void Centre(const Dialog& d, SIZE size) {
    HWND owner = GetWindow(d.window, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : d.window, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT around = monitor.rcWork;
    if (owner) GetWindowRect(owner, &around);
    const RECT& work = monitor.rcWork;
    int x = (around.left + around.right - size.cx) / 2, y = (around.top + around.bottom - size.cy) / 2;
    x = std::max(int(work.left), std::min(x, int(work.right - size.cx)));
    y = std::max(int(work.top), std::min(y, int(work.bottom - size.cy)));
    SetWindowPos(d.window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// One swatch, its pixels stretched to the cell (without smoothing: they are blocks of
// colour with a frame), the chosen one on the highlight colour.
void DrawSwatch(const Dialog& d, const DRAWITEMSTRUCT& draw) {
    const size_t index = draw.CtlID - kFirstControl;
    if (index >= d.text.items.size() || draw.itemID >= d.text.items[index].swatches.size()) return;
    const Swatch& swatch = d.text.items[index].swatches[draw.itemID];
    HDC dc = draw.hDC;
    RECT cell = draw.rcItem;
    const bool chosen = draw.itemState & ODS_SELECTED;
    FillRect(dc, &cell, GetSysColorBrush(chosen ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int inset = Scaled(d, 3);
    RECT inner = cell;
    InflateRect(&inner, -inset, -inset);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(swatch.width);
    info.bmiHeader.biHeight = -LONG(swatch.height);  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // B, G, R, A bytes: the ARGB words
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, 0, 0,
                  int(swatch.width), int(swatch.height), swatch.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    if (draw.itemState & ODS_FOCUS) DrawFocusRect(dc, &cell);
}

void UseDefaults(const Dialog& d) {
    for (size_t i = 0; i < d.text.items.size(); ++i) ShowValue(d, i, d.text.items[i].defaultValue);
}

// A control's value changed by the user: its note follows.
void Changed(const Dialog& d, HWND control) {
    for (size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i] == control && d.notes[i])
            SetWindowTextW(d.notes[i], ValueNote(d.text.items[i], ControlValue(d, i)).c_str());
}

// The dialog manager would scale a dialog that moves to a monitor of another DPI by its
// template's font; this one lays itself out (Windows 10 1703 and later have the call).
void KeepOwnLayout(HWND window) {
    const auto set = FromUser32<BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS)>(
        "SetDialogDpiChangeBehavior");
    if (set) set(window, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

void Tell(HWND window, const std::string& message, UINT icon) {
    MessageBoxW(window, sys::Wide(message).c_str(), L"Lumitrail", MB_OK | icon);
}

// The values the store held, where it held one for an item; said when it held what
// could not be read.
void TakeStored(Dialog& d, HWND owner) {
    std::string said;
    for (const std::string& problem : d.stored.problems) said += problem + "\n\n";
    if (!said.empty())
        Tell(owner,
             "The saved settings could not all be read:\n\n" + said + "What could not be read shows its default.",
             MB_ICONWARNING);
    for (size_t i = 0; i < d.text.items.size(); ++i) {
        const bool held = d.stored.items.size() == d.text.items.size() && d.stored.values[i];
        d.opened.push_back(held ? *d.stored.values[i] : d.text.items[i].defaultValue);
    }
}

// Saves the values changed since the dialog opened; false, said in a message box, when
// the store did not take them (then the dialog stays open, with nothing lost).
bool Save(const Dialog& d) {
    SettingValues changed(d.stored.items.size());
    bool any = false;
    for (size_t i = 0; i < changed.size() && i < d.opened.size(); ++i) {
        const int32_t value = ControlValue(d, i);
        if (value != d.opened[i]) changed[i] = value, any = true;
    }
    std::string error;
    if (!any || SaveStoredSettings(d.stored, changed, &error)) return true;
    Tell(d.window, "The settings were not saved: " + error, MB_ICONERROR);
    return false;
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!d && message != WM_INITDIALOG) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        d = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        d->window = window;
        d->dpi = WindowDpi(window);
        KeepOwnLayout(window);
        MakeControls(*d);
        for (size_t i = 0; i < d->text.items.size(); ++i) ShowValue(*d, i, d->opened[i]);
        Centre(*d, WindowSize(*d, Layout(*d)));
        if (!d->controls.empty()) SetFocus(d->controls.front());
        return FALSE;  // the focus is set
    }
    case WM_DPICHANGED: {
        d->dpi = HIWORD(wParam);
        const SIZE size = WindowSize(*d, Layout(*d));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = UINT(Scaled(*d, kSwatchCellHeight));
        return TRUE;
    }
    case WM_DRAWITEM: DrawSwatch(*d, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_HSCROLL: Changed(*d, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (Save(*d)) EndDialog(window, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(window, IDCANCEL); return TRUE;
        case kDefaultsButton: UseDefaults(*d); return TRUE;
        default: Changed(*d, reinterpret_cast<HWND>(lParam)); return TRUE;
        }
    }
    return FALSE;
}

// An empty dialog whose controls are made, sized for its DPI, when it opens.
std::vector<WORD> EmptyTemplate(const std::wstring& title) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* layout = reinterpret_cast<DLGTEMPLATE*>(words.data());
    layout->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    return words;
}

}  // namespace

int RunSettingsDialog(HINSTANCE instance, HWND owner) {
    if (!IsWindow(owner)) owner = nullptr;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    Dialog d;
    std::string error;
    if (!ReadDialogText(d.text, &error) ||
        !ReadStoredSettings(&ResidentDescription, CatalogFolder(), d.stored, &error)) {
        Tell(owner, error, MB_ICONERROR);
        return 1;
    }
    TakeStored(d, owner);
    const std::vector<WORD> layout = EmptyTemplate(d.text.title);
    const INT_PTR shown = DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(layout.data()), owner,
                                                  DialogProcedure, LPARAM(&d));
    if (d.font) DeleteObject(d.font);
    return shown == -1 ? 1 : 0;
}
