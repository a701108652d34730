/*
 * Builds a running instance from the host's tags and takes it apart again. Creation gathers the
 * libraries, GL context and target first, then allocates the record, and then adds the timer,
 * particle table, scene and offscreen bitmap before starting the frame delay. A failure before the
 * record exists is undone by GiveBackEarly, a later one by EndInstance, which therefore accepts a
 * partly built record. Failures are reported as text, and some also put a code in the host's error
 * cell.
 */
#include "module/instance.h"

#include <new>

#include "engine/area.h"
#include "engine/particles.h"
#include "engine/random.h"
#include "module/frame_step.h"
#include "module/frame_timer.h"
#include "module/library.h"
#include "module/render_target.h"
#include "module/settings.h"
#include "prefs/Lumitrail_btd_strings.h"

namespace {

// The host's error cell (a 32-bit big-endian word) and the report text. The cell gets
// the code 2 for the resource failures; the text of every failure, in the user's
// language, goes through the system's report channel of the calling task.
struct FailureReport {
    ExecBase* exec;
    const PrefsData* prefs;
    // Stays 0 when the host gave no such tag or it has not been read yet; no code is written then.
    uint32_t errorCell;
};

void ReportText(const FailureReport& report, const char* text) { report.exec->PutReport(text); }

// A failure that is not a library's, by the string id of its text.
void ReportFailure(const FailureReport& report, int32_t textId) {
    ReportText(report, GetLocalizedString(*report.prefs, textId, nullptr));
}

// Sends only text. The timer failure, which also needs the code, sets it separately.
void ReportOpenFailure(const FailureReport& report, const char* library, int32_t version) {
    char text[201];
    FormatOpenFailure(*report.prefs, text, sizeof text, library, version);
    ReportText(report, text);
}

void SetResourceCode(const FailureReport& report) {
    if (report.errorCell) AtAddress<be32>(report.errorCell)->set(2);
}

void ReportResourceFailure(const FailureReport& report, int32_t textId) {
    SetResourceCode(report);
    ReportFailure(report, textId);
}

// A target the module can draw into: a RastPort with a bitmap, and a picture area.
bool UsableTarget(const DrawTarget* target) {
    auto* rastPort = AtAddress<RastPort>(target->rastPort);
    // The sizes are compared as signed numbers, so 0xFFFFFFFF counts as -1 and is refused.
    return rastPort && rastPort->bitMap && int32_t(target->width.get()) > 0 && int32_t(target->height.get()) > 0;
}

// What a creation that fails before the record exists gives back.
BlankerInstance* GiveBackEarly(ExecBase* exec, TinyGLBase* gl, GLContext* context, Library* cybergraphics,
                               UtilityBase* utility) {
    // The GL base is used only when there is a context, so it may be null otherwise. It belongs to
    // the opener and is not closed here.
    if (context) gl->DestroyContext(context);
    exec->CloseLibrary(cybergraphics);
    exec->CloseLibrary(utility);
    return nullptr;
}

}  // namespace

BlankerInstance* CreateInstance(ExecBase* exec, OpenerData* opener, const TagItem* tags) {
    FailureReport report{exec, &opener->prefs, 0};
    ReseedFromClock(opener->randomState, opener->dos);

    auto* utility = static_cast<UtilityBase*>(exec->OpenLibrary("utility.library", 37));
    if (!utility) {
        ReportOpenFailure(report, "utility.library", 37);
        return nullptr;
    }
    // Reading tags needs the utility library, so a failure to open that library can be reported
    // only as text.
    report.errorCell = utility->GetTagData(ErrorCodeTag, 0, tags);
    Library* cybergraphics = exec->OpenLibrary("cybergraphics.library", 0);
    if (!cybergraphics) {
        ReportOpenFailure(report, "cybergraphics.library", 0);
        return GiveBackEarly(exec, nullptr, nullptr, nullptr, utility);
    }
    TinyGLBase* gl = opener->gl;
    if (!gl) {
        ReportOpenFailure(report, "tinygl.library", 0);
        return GiveBackEarly(exec, nullptr, nullptr, cybergraphics, utility);
    }
    GLContext* context = gl->CreateContext();
    if (!context) {
        ReportFailure(report, MSG_NO_GL_CONTEXT);
        return GiveBackEarly(exec, nullptr, nullptr, cybergraphics, utility);
    }
    const auto* target = AtAddress<DrawTarget>(utility->GetTagData(TargetTag, 0, tags));
    if (!target || !UsableTarget(target)) {
        ReportFailure(report, target ? MSG_TARGET_UNUSABLE : MSG_NO_TARGET);
        return GiveBackEarly(exec, gl, context, cybergraphics, utility);
    }
    // From a successful allocation on, failures must go through EndInstance instead of
    // GiveBackEarly.
    void* memory = exec->AllocVec(sizeof(BlankerInstance), MEMF_PUBLIC | MEMF_CLEAR);
    if (!memory) {
        ReportResourceFailure(report, MSG_NO_MEMORY);
        return GiveBackEarly(exec, gl, context, cybergraphics, utility);
    }
    auto* inst = new (memory) BlankerInstance{};
    InstanceResources& res = inst->res;
    // Everything acquired so far is recorded before the next step that can fail, since EndInstance
    // releases only what it finds here.
    res.exec = exec;
    res.opener = opener;
    res.utility = utility;
    res.cybergraphics = cybergraphics;
    res.gl = gl;
    res.target = target;
    res.glContext = context;

    res.frameTimer = OpenFrameTimer(exec, opener->dos);
    if (!res.frameTimer) {
        SetResourceCode(report);
        ReportOpenFailure(report, "timer.device", 0);
        EndInstance(inst);
        return nullptr;
    }
    BitMap* targetBitMap = AtAddress<RastPort>(target->rastPort)->bitMap;
    GfxBase* graphics = opener->graphics;
    uint32_t depth = graphics->GetBitMapAttr(targetBitMap, BMA_DEPTH);
    ReadSceneSettings(inst, utility, tags);
    if (!AllocParticleTable(inst->trains, exec, inst->trains.count)) {
        ReportResourceFailure(report, MSG_NO_PARTICLE_MEMORY);
        EndInstance(inst);
        return nullptr;
    }
    ReadShapeSettings(inst, utility, tags);
    // The offscreen bitmap below takes its size from this area, so the area must be worked out
    // first.
    inst->area = AreaValuesFor(int32_t(target->width.get()), int32_t(target->height.get()));
    ResetScene(inst);

    res.offscreenBitMap = graphics->AllocBitMap(uint32_t(inst->area.width), uint32_t(inst->area.height), depth,
                                                BMF_DISPLAYABLE | BMF_MINPLANES | BMF_SPECIALFMT, targetBitMap);
    // The bind is tried only when the bitmap exists, and the same pointer then tells which of the
    // two failures to report.
    if (!res.offscreenBitMap || !gl->BindContext(context, res.offscreenBitMap)) {
        ReportResourceFailure(report, res.offscreenBitMap ? MSG_NO_BINDING : MSG_NO_OFFSCREEN);
        EndInstance(inst);
        return nullptr;
    }
    // Set only after a successful bind, so that EndInstance does not unbind a context that was
    // never bound.
    res.contextBound = true;
    SetUpDrawingState(inst);
    // A clock of 1000 and an interval of 30 give 1030. The sum is unsigned, so a large clock value
    // wraps instead of overflowing a signed number.
    inst->step.nextClearTime = int32_t(uint32_t(ClockSeconds(opener->dos)) + uint32_t(inst->settings.clearInterval));
    ReadUpdateRate(inst, utility, tags);
    // The table entry is the microseconds part of the delay, with no whole seconds. The index must
    // lie within the table by now.
    SetTimerDelay(res.frameTimer, 0, UpdateIntervalTable[inst->settings.updateRateIndex]);
    StartTimer(res.frameTimer);
    // These starting values come before the fade setting is read, so whatever that call stores
    // stands.
    inst->step.fadeCounter = 0;
    inst->fade.slow = false;
    ReadFadeSetting(inst, utility, tags);
    return inst;
}

// Accepts null and a record from any stage after its allocation: the timer, context and bitmap are
// released only when present.
int32_t EndInstance(BlankerInstance* inst) {
    if (!inst) return 0;
    InstanceResources& res = inst->res;
    // Copied out of the record because it is still needed after the record's destructor has run.
    ExecBase* exec = res.exec;
    FreeParticleTable(inst->trains, exec);
    if (res.frameTimer) {
        CloseFrameTimer(res.frameTimer);
        res.frameTimer = nullptr;
    }
    if (res.glContext) {
        // The context is unbound and destroyed before the bitmap it draws into is freed.
        if (res.contextBound) res.gl->UnbindContext(res.glContext);
        res.contextBound = false;
        res.gl->DestroyContext(res.glContext);
        res.glContext = nullptr;
    }
    if (res.offscreenBitMap) {
        res.opener->graphics->FreeBitMap(res.offscreenBitMap);
        res.offscreenBitMap = nullptr;
    }
    // Both libraries were opened before the record existed, so they need no check.
    exec->CloseLibrary(res.cybergraphics);
    exec->CloseLibrary(res.utility);
    // The record was constructed in memory from AllocVec, so its destructor is called by hand and
    // the memory goes back through FreeVec.
    inst->~BlankerInstance();
    exec->FreeVec(inst);
    return 0;
}
