// A virtual system with softgl behind a trace recorder, and the module opened on it
// in-process, the way a host opens it.
#pragma once

#include <cstdio>
#include <string>

#include "host/session.h"
#include "module/library.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"
#include "system/system.h"

inline sys::SystemOptions VirtualAt(DateStamp start) {
    sys::SystemOptions options;
    options.virtualTime = true;
    options.start = start;
    return options;
}

struct TraceBuffer {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    size_t taken = 0;
    ~TraceBuffer() {
        std::fclose(file);
        std::free(text);
    }
    // What was written since the last call.
    std::string Take() {
        std::fflush(file);
        std::string out(text + taken, size - taken);
        taken = size;
        return out;
    }
};

struct Harness {
    sys::System system;
    softgl::SoftGL soft{&system.ledger()};
    TraceBuffer buffer;
    sys::Trace trace{buffer.file};
    softgl::Recorder recorder{soft, trace};
    Library* publicBase = nullptr;
    Library* base = nullptr;

    explicit Harness(DateStamp start = {17000, 600, 1234}) : system(VirtualAt(start)) {
        system.SetGL(&recorder);
        system.SetTrace(&trace);
        publicBase = InitModule(system.exec(), 1);
        if (publicBase) base = system.exec()->OpenLibrary(kModuleFileName, 0);
    }
    ~Harness() {
        if (base) system.exec()->CloseLibrary(base);
        if (publicBase) system.UnloadLibrary(publicBase);
    }
    ExecBase* exec() { return system.exec(); }
    const BlankerVectors* vectors() { return BlankerVectorsOf(base); }
    OpenerData* data() { return static_cast<ModuleBase*>(base)->data; }
};

// A target with its tag list, freed with the harness's system.
struct Target {
    Harness& h;
    HostTarget target;
    explicit Target(Harness& harness, int32_t width = 64, int32_t height = 48, const SettingTags& tags = {},
                    bool withScreen = true)
        : h(harness) {
        std::string error;
        MakeTarget(h.system, width, height, withScreen, nullptr, tags, target, &error);
    }
    ~Target() { FreeTarget(h.system, target); }
    void* Create() { return h.vectors()->CreateInstance(h.base, target.tags); }
};

// Lines of a trace that start with `prefix`.
inline int CountLines(const std::string& trace, const std::string& prefix) {
    int n = 0;
    for (size_t at = 0; at < trace.size();) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        if (trace.compare(at, prefix.size(), prefix) == 0) ++n;
        at = end + 1;
    }
    return n;
}

// A tag list in exchange memory: the given (tag, data) pairs, then TAG_DONE.
struct TagList {
    ExecBase* exec;
    TagItem* items;
    TagList(ExecBase* e, std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) : exec(e) {
        items = static_cast<TagItem*>(exec->AllocVec(uint32_t(sizeof(TagItem) * (pairs.size() + 1)), MEMF_CLEAR));
        TagItem* item = items;
        for (const auto& [tag, data] : pairs) {
            item->ti_Tag = tag;
            item->ti_Data = data;
            ++item;
        }
    }
    ~TagList() { exec->FreeVec(items); }
};
