/*
 * Keeps one running system: registers the built-in libraries with exec, tells the time, and hands
 * hosts rastports, screens and bitmaps on their own memory. Those objects are entered in records
 * or bitMapsOn under the mutex; a delete call frees only what is still entered, and the destructor
 * takes the rest. A second bitmap may draw on a host's pixels, and the bitMapsOn entry links the
 * two until LeaveMemory parts them, which must happen before that memory goes.
 */
#include <algorithm>
#include <chrono>
#include <new>

#include "system/damage.h"
#include "system/exchange.h"
#include "system/internal.h"
#include "system/limits.h"

namespace sys {
namespace {

constexpr uint8_t NT_DEVICE = 3;

// Value-initialised, so fields the caller leaves alone start at zero or their defaults; null when
// memory is short.
template <class T>
T* NewRecord() {
    void* memory = ExchangeAlloc(sizeof(T));
    return memory ? new (memory) T{} : nullptr;
}

}  // namespace

// The lambda keeps this, so locale must not outlive the Impl. It builds the list anew at each
// call, so files loaded later count.
System::Impl::Impl(const SystemOptions& systemOptions)
    : options(systemOptions), locale(MakeLocaleLibrary(ledger, [this] { return CatalogFolders(); })) {
    const struct {
        Library* base;
        const char* name;
        uint16_t version;
    } builtIns[] = {
        {&exec, "exec.library", 51},
        {&utility, "utility.library", 51},
        {&dos, "dos.library", 51},
        {&intuition, "intuition.library", 51},
        {&graphics, "graphics.library", 51},
        {&mathBasic, "mathieeedoubbas.library", 51},
        {&mathTrans, "mathieeedoubtrans.library", 51},
        {&cyberGraphics, "cybergraphics.library", 50},
        {locale.get(), "locale.library", 51},
    };
    for (const auto& b : builtIns) {
        b.base->name = b.name;
        b.base->version = b.version;
        exec.AddLibrary(b.base);
    }
    timerDevice = NewRecord<Library>();
    if (timerDevice) {
        timerDevice->type = NT_DEVICE;
        timerDevice->name = TIMERNAME;
    }
}

// The system takes back whatever is still handed out, as process exit would.
System::Impl::~Impl() {
    for (void* block : vecs) ExchangeFree(block);
    for (auto& [pool, blocks] : pools) {
        for (void* block : blocks) ExchangeFree(block);
        ExchangeFree(pool);
    }
    for (MsgPort* port : ports) ExchangeFree(port);
    for (IORequest* request : requests) ExchangeFree(request);
    // Must come before the bitMapsOn loop: DrawnOn reads those entries to tell which bitmaps draw
    // on a host's memory, and for these DestroyBitMap gets false.
    for (auto& [bitMap, flags] : bitMaps) DestroyBitMap(bitMap, !DrawnOn(bitMap));
    for (void* record : records) ExchangeFree(record);
    for (auto& [bitMap, on] : bitMapsOn) DestroyBitMap(bitMap, false);
    ExchangeFree(timerDevice);
}

// The entry whose memory a new bitmap may share. The friend must be DrawnInPlace, have no drawer
// yet, still have its pixels and match in size exactly: a 640 by 480 friend gives null for 640 by
// 400.
BitMapOn* System::Impl::MemoryFor(const BitMap* friendBitMap, uint32_t width, uint32_t height) {
    auto it = bitMapsOn.find(const_cast<BitMap*>(friendBitMap));
    if (it == bitMapsOn.end() || it->second.use != MemoryUse::DrawnInPlace || it->second.drawnBy ||
        !friendBitMap->pixels || friendBitMap->width != width || friendBitMap->rows != height)
        return nullptr;
    return &it->second;
}

// Goes from a drawing bitmap back to the entry it draws on. Not to be asked about null, which is
// the drawnBy of an entry without a drawer.
BitMapOn* System::Impl::DrawnOn(const BitMap* bitMap) {
    for (auto& [on, use] : bitMapsOn)
        if (use.drawnBy == bitMap) return &use;
    return nullptr;
}

uint64_t System::Impl::Now() const {
    if (options.virtualTime) return virtualNow.load();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// The first mention keeps its place: files with A and B and data folders B and C give A, B, C. The
// result is a copy, so searching it needs no lock.
std::vector<std::string> System::Impl::CatalogFolders() const {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    std::lock_guard lock(mutex);
    for (const LoadedFile& file : files) add(file.catalogFolder);
    for (const std::string& folder : dataCatalogFolders) add(folder);
    return folders;
}

System::System(const SystemOptions& options) : impl_(std::make_unique<Impl>(options)) {}
System::~System() = default;

ExecBase* System::exec() { return &impl_->exec; }
Ledger& System::ledger() { return impl_->ledger; }

void System::SetGL(TinyGLBase* gl) {
    std::lock_guard lock(impl_->mutex);
    impl_->gl = gl;
}

void System::SetCatalogFolders(std::vector<std::string> folders) {
    std::lock_guard lock(impl_->mutex);
    impl_->dataCatalogFolders = std::move(folders);
}

void System::Withhold(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->withheld.insert(name);
}

void System::SetLibraryVersion(const std::string& name, uint16_t version) {
    std::lock_guard lock(impl_->mutex);
    impl_->versions[name] = version;
}

bool System::isVirtual() const { return impl_->options.virtualTime; }
uint64_t System::now() const { return impl_->Now(); }

// Time moves and Settle runs under the mutex before the waiters on changed are woken, so they find
// the new time.
void System::Advance(uint64_t micros) {
    if (!isVirtual()) return;
    std::lock_guard lock(impl_->mutex);
    impl_->virtualNow += micros;
    impl_->Settle();
    impl_->changed.notify_all();
}

RastPort* System::CreateRastPort(BitMap* bitMap) {
    auto* rastPort = NewRecord<RastPort>();
    if (!rastPort) return nullptr;
    rastPort->bitMap = bitMap;
    std::lock_guard lock(impl_->mutex);
    impl_->records.insert(rastPort);
    return rastPort;
}

void System::DeleteRastPort(RastPort* rastPort) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->records.erase(rastPort)) ExchangeFree(rastPort);
}

BitMap* System::CreateBitMapOn(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, MemoryUse use) {
    // A pixel takes 4 bytes and rows stay aligned: at width 100 a row of 400 or 416 bytes passes,
    // 396 or 402 does not.
    if (!pixels || !PictureFits(width, height) || bytesPerRow < width * 4 || bytesPerRow % 4 != 0 ||
        reinterpret_cast<uintptr_t>(pixels) % 4 != 0)
        return nullptr;
    auto* bitMap = NewRecord<BitMap>();
    uint64_t* damage =
        bitMap ? new (std::nothrow) uint64_t[size_t(DamageTileRows(height)) * DamageWords(width)]() : nullptr;
    // damage is also null when the bitmap itself failed, so one check covers both.
    if (!damage) {
        ExchangeFree(bitMap);
        return nullptr;
    }
    *bitMap = {bytesPerRow, width, height, 32, PixelLayout::ARGB32, pixels};
    // Set after the assignment above, which replaces the whole record.
    bitMap->damage = damage;
    bitMap->serial = NewBitMapSerial();
    ClearPicture(*bitMap);
    std::lock_guard lock(impl_->mutex);
    impl_->bitMapsOn[bitMap] = {use};
    return bitMap;
}

void System::LeaveMemory(BitMap* bitMap) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->bitMapsOn.find(bitMap);
    if (it == impl_->bitMapsOn.end()) return;
    // The drawer moves first, while the pixels holding its picture are still reachable.
    if (BitMap* drawer = it->second.drawnBy) MoveToOwnPixels(*drawer);
    it->second.drawnBy = nullptr;
    bitMap->pixels = nullptr;
}

void System::DeleteBitMapOn(BitMap* bitMap) {
    // LeaveMemory takes and drops the mutex itself, so it runs before the lock here.
    LeaveMemory(bitMap);
    std::lock_guard lock(impl_->mutex);
    if (impl_->bitMapsOn.erase(bitMap)) DestroyBitMap(bitMap, false);
}

Screen* System::CreateScreen(Display* display, int32_t width, int32_t height) {
    auto* screen = NewRecord<Screen>();
    if (!screen) return nullptr;
    screen->viewPort.display = display;
    screen->width = width;
    screen->height = height;
    std::lock_guard lock(impl_->mutex);
    impl_->records.insert(screen);
    return screen;
}

void System::DeleteScreen(Screen* screen) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->records.erase(screen)) ExchangeFree(screen);
}

void System::SetTrace(Trace* trace) { impl_->trace = trace; }

std::string System::TakeReport() {
    std::lock_guard lock(impl_->mutex);
    std::string text;
    // The swap empties the task's report, so the same text is not returned twice.
    text.swap(impl_->CurrentTask().report);
    return text;
}

}  // namespace sys
