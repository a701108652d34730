// The colour names, the background labels, the eleven preference items and the
// descriptor, built once per opener.
#include <cstdio>

#include "colour/colours.h"
#include "prefs/Lumitrail_btd_strings.h"
#include "prefs/prefs.h"
#include "settings/table.h"

// Labels and colours are paired by index: colourNames[i] names NamedColourTable[i], so the two
// counts must stay equal.
static_assert(kColourNameCount == kNamedColourCount);

namespace {

// A choice's text: a string id, or a fixed text that is never translated.
struct ChoiceText {
    // Looked at only when fixed is null. Fixed() stores -1, which no string has.
    int32_t id;
    const char* fixed;
};
constexpr ChoiceText Text(int32_t id) { return {id, nullptr}; }
constexpr ChoiceText Fixed(const char* text) { return {-1, text}; }

// A choice's value is its position in its list, so "30" is value 0 and "10" is value 4. Reordering
// or inserting entries changes what the existing values mean.
constexpr ChoiceText kUpdateChoices[] = {Fixed("30"), Fixed("25"), Fixed("20"), Fixed("15"), Fixed("10")};
// "No fade" is a word and gets translated; the other eleven entries are numbers. Twelve labels and
// the null end fill fadeChoices[13].
constexpr ChoiceText kFadeChoices[] = {Text(MSG_FADE_NONE), Fixed("25"),  Fixed("15"),  Fixed("10"),
                                       Fixed("5"),          Fixed("3"),   Fixed("2"),   Fixed("1"),
                                       Fixed("0.5"),        Fixed("0.2"), Fixed("0.1"), Fixed("0.05")};
constexpr ChoiceText kSpeedChoices[] = {Text(MSG_SPEED_TERRIBLY_SLOW),  Text(MSG_SPEED_SLOWER), Text(MSG_SPEED_SLOW),
                                        Text(MSG_SPEED_NORMAL),         Text(MSG_SPEED_FAST),   Text(MSG_SPEED_FASTER),
                                        Text(MSG_SPEED_INCREDIBLY_FAST)};
// Winter is value 3 and Spring 4, whatever their string ids.
constexpr ChoiceText kSchemeChoices[] = {Text(MSG_SCHEME_MONOCHROME), Text(MSG_SCHEME_SUMMER), Text(MSG_SCHEME_AUTUMN),
                                         Text(MSG_SCHEME_WINTER),     Text(MSG_SCHEME_SPRING), Text(MSG_SCHEME_NIGHT),
                                         Text(MSG_SCHEME_RANDOM)};
// Ribbons came later and are value 5, before the random choices.
constexpr ChoiceText kShapeChoices[] = {
    Text(MSG_SHAPE_CIRCLES), Text(MSG_SHAPE_TRIANGLES), Text(MSG_SHAPE_SQUARES),      Text(MSG_SHAPE_HEXAGONS),
    Text(MSG_SHAPE_STARS),   Text(MSG_SHAPE_RIBBONS),   Text(MSG_SHAPE_RANDOM_CLEAR), Text(MSG_SHAPE_RANDOM_TRAIN)};
constexpr ChoiceText kSizeChoices[] = {Text(MSG_SIZE_TINY), Text(MSG_SIZE_SMALL), Text(MSG_SIZE_NORMAL),
                                       Text(MSG_SIZE_BIG),  Text(MSG_SIZE_HUGE),  Text(MSG_SIZE_RANDOM)};
constexpr ChoiceText kFillChoices[] = {Text(MSG_FILL_NO), Text(MSG_FILL_YES), Text(MSG_FILL_RANDOM_TRAIN),
                                       Text(MSG_FILL_RANDOM_SHAPE)};

// Runs at compile time, so the number of text slots can be checked against the lists themselves.
template <size_t N>
constexpr int CountFixed(const ChoiceText (&list)[N]) {
    int count = 0;
    for (const ChoiceText& choice : list) count += choice.fixed ? 1 : 0;
    return count;
}
// CopyFixed doesn't check its index, so this sum keeps it inside fixedTexts: 5 update texts and 11
// fade texts make 16. A fixed text added to another list must be counted here too.
static_assert(CountFixed(kUpdateChoices) + CountFixed(kFadeChoices) == kFixedTextCount);

// Shared by the allocation and the release, because FreePooled must be given the size that was
// allocated: 35 words of 4 bytes, 140 in all.
constexpr uint32_t kLabelArrayBytes = (kBackgroundChoiceCount + 1) * sizeof(be32);

// Copies a fixed text into the opener's data, where hosts can read it.
const char* CopyFixed(PrefsData& data, const char* text, int& used) {
    // Slots are handed out in order and never reused, so one counter has to run through all the
    // lists of an opener.
    char* slot = data.fixedTexts[used++];
    // A slot holds five bytes. "0.05" and its NUL fill it exactly; a longer text would be cut.
    std::snprintf(slot, sizeof data.fixedTexts[0], "%s", text);
    return slot;
}

// Writes one list's label addresses into the opener's array, leaving fixedUsed at the next free
// slot for the following list.
template <size_t N, size_t M>
void FillChoices(PrefsData& data, be32 (&out)[M], const ChoiceText (&list)[N], int& fixedUsed) {
    static_assert(M == N + 1, "a choice array holds its labels and a null end");
    for (size_t i = 0; i < N; ++i) {
        // A literal in the module's own image may lie above 4 GiB, where a 32-bit word can't reach
        // it, so fixed texts are copied first. Localized texts already lie in exchange memory.
        const char* text =
            list[i].fixed ? CopyFixed(data, list[i].fixed, fixedUsed) : GetLocalizedString(data, list[i].id, nullptr);
        out[i] = AddressOf(text);
    }
    out[N] = 0;
}

// Fills the part common to every kind of item. Tag and default come from the setting's row in the
// settings table, so they are not repeated here.
void SetItem(const PrefsData& data, PrefItem& item, Setting setting, int32_t label, uint32_t kind) {
    const SettingRow& row = SettingRowOf(setting);
    item.id = row.tag;
    item.label = AddressOf(GetLocalizedString(data, label, nullptr));
    item.kind = kind;
    // The cast keeps the bit pattern, so a negative default would survive as its two's complement
    // word.
    item.defaultValue = uint32_t(row.itemDefault);
}

// Adds the limits from the same table row to the common part, plus the format text with which a
// host shows the value.
void SetInteger(const PrefsData& data, PrefIntegerItem& item, Setting setting, int32_t label, int32_t format) {
    const SettingRow& row = SettingRowOf(setting);
    SetItem(data, item.item, setting, label, PrefKindInteger);
    item.minValue = uint32_t(row.itemLow);
    item.maxValue = uint32_t(row.itemHigh);
    item.sliderParam = 1;
    item.valueFormat = AddressOf(GetLocalizedString(data, format, nullptr));
    item.sliderExtra = 0;
}

// Only the address of the choices is stored, so the array must be filled, null-ended and kept for
// as long as a host may read the item.
void SetChoice(const PrefsData& data, PrefChoiceItem& item, Setting setting, int32_t label, const be32* choices) {
    SetItem(data, item.item, setting, label, PrefKindChoice);
    item.choices = AddressOf(choices);
}

// Allocates the address array before any label, because ReleasePrefs takes a non-null
// backgroundLabels as the sign that there is something to give back.
bool BuildBackgroundLabels(PrefsData& data, ExecBase* exec, void* pool) {
    data.backgroundLabels = static_cast<be32*>(exec->AllocPooled(pool, kLabelArrayBytes));
    if (!data.backgroundLabels) return false;
    // Choice 0 is the random colour. It gets the whole table, since its image shows several
    // colours; the others get one entry each.
    bool ok = MakeRandomSwatchLabel(exec, pool, data.colourNames[0], NamedColourTable, data.swatches[0]);
    for (int i = 1; ok && i < kBackgroundChoiceCount; ++i)
        ok = MakeColourSwatchLabel(exec, pool, data.colourNames[i], NamedColourTable[i], data.swatches[i]);
    // The loop stops at the first failure. The failed label holds nothing and later ones are still
    // zero from the cleared block, so ReleasePrefs can walk the full array and skip the empty
    // ones.
    if (!ok) {
        ReleasePrefs(data, exec, pool);
        return false;
    }
    for (int i = 0; i < kBackgroundChoiceCount; ++i) data.backgroundLabels[i] = AddressOf(data.swatches[i].text);
    data.backgroundLabels[kBackgroundChoiceCount] = 0;
    return true;
}

// Needs backgroundLabels to be in place already, since its address is copied into the background
// item.
void BuildItems(PrefsData& data) {
    int fixedUsed = 0;
    FillChoices(data, data.updateChoices, kUpdateChoices, fixedUsed);
    FillChoices(data, data.fadeChoices, kFadeChoices, fixedUsed);
    FillChoices(data, data.speedChoices, kSpeedChoices, fixedUsed);
    FillChoices(data, data.schemeChoices, kSchemeChoices, fixedUsed);
    FillChoices(data, data.shapeChoices, kShapeChoices, fixedUsed);
    FillChoices(data, data.sizeChoices, kSizeChoices, fixedUsed);
    FillChoices(data, data.fillChoices, kFillChoices, fixedUsed);

    SetInteger(data, data.particleCount, Setting::ParticleCount, MSG_PARTICLE_COUNT, MSG_PARTICLE_COUNT_FORMAT);
    SetInteger(data, data.clearInterval, Setting::ClearInterval, MSG_CLEAR_INTERVAL, MSG_CLEAR_INTERVAL_FORMAT);
    SetChoice(data, data.updatesPerSecond, Setting::UpdatesPerSecond, MSG_UPDATES_PER_SECOND, data.updateChoices);
    SetChoice(data, data.backgroundColour, Setting::BackgroundColour, MSG_BACKGROUND_COLOUR, data.backgroundLabels);
    SetChoice(data, data.fadeTime, Setting::FadeTime, MSG_FADE_TIME, data.fadeChoices);
    SetChoice(data, data.movementSpeed, Setting::MovementSpeed, MSG_MOVEMENT_SPEED, data.speedChoices);
    SetChoice(data, data.colourScheme, Setting::ColourScheme, MSG_COLOUR_SCHEME, data.schemeChoices);
    SetChoice(data, data.shape, Setting::Shape, MSG_SHAPE, data.shapeChoices);
    SetChoice(data, data.shapeSize, Setting::ShapeSize, MSG_SHAPE_SIZE, data.sizeChoices);
    // A boolean has no choices or limits, so the bare common record is enough.
    SetItem(data, data.rotateShapes, Setting::RotateShapes, MSG_ROTATE_SHAPES, PrefKindBoolean);
    SetChoice(data, data.fillShapes, Setting::FillShapes, MSG_FILL_SHAPES, data.fillChoices);

    // The order in which hosts find the items. The pointers are untyped because the records are of
    // three different types.
    const void* order[] = {&data.particleCount, &data.clearInterval, &data.updatesPerSecond, &data.backgroundColour,
                           &data.fadeTime,      &data.movementSpeed, &data.colourScheme,     &data.shape,
                           &data.shapeSize,     &data.rotateShapes,  &data.fillShapes};
    // Eleven records and the null end must fill items[12] exactly; a new item needs a larger
    // array.
    static_assert(sizeof order / sizeof order[0] + 1 == sizeof data.items / sizeof data.items[0]);
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) data.items[i] = AddressOf(order[i]);
    data.items[sizeof order / sizeof order[0]] = 0;
}

// Name and author are copied into the opener's data for the same reason as the fixed choice texts.
// "Lumitrail" and its NUL take all ten bytes of name.
void FillDescriptor(PrefsData& data) {
    std::snprintf(data.name, sizeof data.name, "%s", kModuleName);
    std::snprintf(data.author, sizeof data.author, "%s", kModuleMaker);
    ModuleDescriptor& d = data.descriptor;
    d.headerCode = kDescriptorHeader;
    d.signature = kDescriptorSignature;
    d.name = AddressOf(data.name);
    d.description = AddressOf(GetLocalizedString(data, MSG_DESCRIPTION, nullptr));
    d.author = AddressOf(data.author);
    d.typeCode = kDescriptorType;
    d.prefItems = AddressOf(data.items);
    d.tailWord = 0;
}

}  // namespace

// The order matters: labels are made from the colour names, and items point to the labels. Only
// the label step allocates, so nothing needs undoing after it.
bool BuildPrefs(PrefsData& data, ExecBase* exec, void* pool) {
    // Relies on the colour names having consecutive string ids, starting with the random one.
    for (int i = 0; i < kColourNameCount; ++i)
        data.colourNames[i] = GetLocalizedString(data, MSG_COLOUR_RANDOM + i, nullptr);
    if (!BuildBackgroundLabels(data, exec, pool)) return false;
    BuildItems(data);
    FillDescriptor(data);
    return true;
}

ModuleDescriptor* Descriptor(PrefsData& data) { return &data.descriptor; }

// Does nothing when the build failed or the release has already run. The background item keeps its
// old address, so hosts must have finished with the descriptor by then.
void ReleasePrefs(PrefsData& data, ExecBase* exec, void* pool) {
    if (!data.backgroundLabels) return;
    for (SwatchLabel& label : data.swatches) FreeSwatchLabel(exec, pool, label);
    exec->FreePooled(pool, data.backgroundLabels, kLabelArrayBytes);
    data.backgroundLabels = nullptr;
}
