// `lumitrail render`: runs an instance for a number of calls, on a virtual clock when
// --clock is given, writing the call trace and the last picture.
#include <cstdio>
#include <memory>
#include <optional>

#include "host/commands.h"
#include "host/options.h"
#include "host/png.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumitrail render: %s\n", message.c_str());
    return 1;
}

struct TraceFile {
    std::FILE* file = nullptr;
    ~TraceFile() {
        if (file && file != stdout) std::fclose(file);
    }
};

}  // namespace

int RunRender(int argc, char** argv) {
    RenderOptions options;
    std::string error;
    if (!ParseRenderOptions(argc, argv, options, &error)) return Fail(error);

    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = options.clock.has_value();
    if (options.clock) systemOptions.start = *options.clock;
    sys::System system(systemOptions);
    softgl::SoftGL soft(&system.ledger());

    TraceFile traceFile;
    std::optional<sys::Trace> trace;
    std::optional<softgl::Recorder> recorder;
    if (!options.trace.empty()) {
        traceFile.file = options.trace == "-" ? stdout : std::fopen(options.trace.c_str(), "w");
        if (!traceFile.file) return Fail("cannot write " + options.trace);
        trace.emplace(traceFile.file);
        recorder.emplace(soft, *trace);
        system.SetGL(&*recorder);
        system.SetTrace(&*trace);
    } else {
        system.SetGL(&soft);
    }

    OpenModule module;
    if (!OpenBlankerModule(system, "Lumitrail.btd", module, &error)) return Fail(error);
    HostTarget target;
    if (!MakeTarget(system, options.width, options.height, !options.noScreen, nullptr, options.tags, target, &error)) {
        CloseBlankerModule(system, module);
        return Fail(error);
    }
    const BlankerVectors* vectors = BlankerVectorsOf(module.base);
    if (trace) trace->Line("# create");
    void* instance = CreateFor(system, module, target, &error);
    int status = 0;
    if (instance) {
        int64_t interval = options.interval.value_or(UpdateIntervalFor(options.tags));
        for (int64_t n = 1; n <= options.calls; ++n) {
            if (system.isVirtual()) system.Advance(uint64_t(interval));
            if (trace) trace->Format("# call %lld", static_cast<long long>(n));
            vectors->AnimateFrame(module.base, instance);
        }
        if (trace) trace->Line("# end");
        vectors->EndInstance(module.base, instance);
        if (!options.out.empty() && !WritePng(options.out, *target.bitMap, &error)) status = Fail(error);
    } else {
        status = Fail(error);
    }
    FreeTarget(system, target);
    CloseBlankerModule(system, module);
    return status;
}
