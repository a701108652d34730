/*
 * Tests the exec side of sys::System: memory, pools, ports, requests, devices, libraries, signals
 * and reports. Acquisitions are counted by kind in the system's ledger, which the tests use in two
 * ways: to see that a count returns to where it was after a release, and to have acquisitions
 * refused on purpose. A fixture holds one library, pool, port and request for the cases that need
 * them and demands an empty ledger at the end. Signals, ports and reports belong to the calling
 * task, so those tests start short threads and compare what each one sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/graphics.h"
#include "platform/timer.h"
#include "system/system.h"

namespace {

using sys::Resource;

// ---- every resource kind is counted and can be refused

// Holds one of each thing the cases need (public: the case tables reach them), and
// checks that everything is given back.
class Resources : public ::testing::Test {
protected:
    // Gives things back in the reverse order of their making, the request before the port it
    // replies to. CloseDevice is called even after tests that never opened the device, so it has
    // to accept such a request.
    void TearDown() override {
        exec->CloseDevice(request);
        exec->DeleteIORequest(request);
        exec->DeleteMsgPort(port);
        exec->DeletePool(pool);
        exec->CloseLibrary(graphics);
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }

public:
    // Members are initialised in the order they are declared, and the later ones use the earlier:
    // exec comes from system, the rest from exec, and request from port as well. Moving request
    // above port, for example, would pass on an uninitialised pointer.
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
    GfxBase* graphics = static_cast<GfxBase*>(exec->OpenLibrary("graphics.library", 0));
    void* pool = exec->CreatePool(MEMF_CLEAR, 4096, 256);
    MsgPort* port = exec->CreateMsgPort();
    IORequest* request = exec->CreateIORequest(port, sizeof(TimeRequest));
};

// acquire returns null when refused. Both are plain function pointers, so their lambdas cannot
// capture and reach everything through the fixture they are passed.
struct ResourceCase {
    const char* name;
    Resource kind;
    void* (*acquire)(Resources&);
    void (*release)(Resources&, void* thing);
};

// Resources is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ResourceCases : public Resources, public ::testing::WithParamInterface<ResourceCase> {};

const ResourceCase kResourceCases[] = {
    {"AllocVec", Resource::Memory, [](Resources& r) { return r.exec->AllocVec(100, 0); },
     [](Resources& r, void* p) { r.exec->FreeVec(p); }},
    {"AllocPooled", Resource::Memory, [](Resources& r) { return r.exec->AllocPooled(r.pool, 100); },
     [](Resources& r, void* p) { r.exec->FreePooled(r.pool, p, 100); }},
    {"CreatePool", Resource::Pool, [](Resources& r) { return r.exec->CreatePool(0, 4096, 256); },
     [](Resources& r, void* p) { r.exec->DeletePool(p); }},
    {"CreateMsgPort", Resource::Port, [](Resources& r) -> void* { return r.exec->CreateMsgPort(); },
     [](Resources& r, void* p) { r.exec->DeleteMsgPort(static_cast<MsgPort*>(p)); }},
    {"CreateIORequest", Resource::Request,
     [](Resources& r) -> void* { return r.exec->CreateIORequest(r.port, sizeof(TimeRequest)); },
     [](Resources& r, void* p) { r.exec->DeleteIORequest(static_cast<IORequest*>(p)); }},
    {"OpenDevice", Resource::Device,
     [](Resources& r) -> void* {
         // OpenDevice returns 0 on success, so its result is turned into a pointer: the request
         // itself, which is also what CloseDevice takes, or null.
         return r.exec->OpenDevice(TIMERNAME, UNIT_MICROHZ, r.request, 0) == 0 ? r.request : nullptr;
     },
     [](Resources& r, void* p) { r.exec->CloseDevice(static_cast<IORequest*>(p)); }},
    {"AllocBitMap", Resource::BitMap,
     [](Resources& r) -> void* { return r.graphics->AllocBitMap(16, 16, 32, 0, nullptr); },
     [](Resources& r, void* p) { r.graphics->FreeBitMap(static_cast<BitMap*>(p)); }},
    {"OpenLibrary", Resource::Library, [](Resources& r) -> void* { return r.exec->OpenLibrary("dos.library", 51); },
     [](Resources& r, void* p) { r.exec->CloseLibrary(static_cast<Library*>(p)); }},
};

TEST_P(ResourceCases, CountedWhileLiveRefusedOnDemand) {
    const ResourceCase& c = GetParam();
    sys::Ledger& ledger = system.ledger();
    Resource kind = c.kind;
    // Counts are compared with this start value because the fixture holds one of some kinds: live
    // is 1 for Pool but 0 for Memory.
    int64_t held = ledger.live(kind);  // the fixture's own

    void* thing = c.acquire(*this);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(ledger.live(kind), held + 1);
    c.release(*this, thing);
    EXPECT_EQ(ledger.live(kind), held);

    ledger.FailEvery(kind);
    EXPECT_EQ(c.acquire(*this), nullptr);
    EXPECT_EQ(ledger.live(kind), held);
    ledger.ClearFaults();

    // FailNth names no kind and counts from this call, so 1 means the very next acquisition.
    ledger.FailNth(1);
    EXPECT_EQ(c.acquire(*this), nullptr);
    thing = c.acquire(*this);  // refused once only
    ASSERT_NE(thing, nullptr);
    c.release(*this, thing);
    EXPECT_EQ(ledger.live(kind), held);
}

// The names become part of the test names, so those in the table must be unique and hold no spaces
// or dots.
INSTANTIATE_TEST_SUITE_P(Kinds, ResourceCases, ::testing::ValuesIn(kResourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- memory

TEST_F(Resources, DeletePoolGivesBackWhatIsLeftInIt) {
    // Three blocks are taken and one is freed, which leaves two for DeletePool to give back. The
    // 5000 bytes are more than the pool's puddle size of 4096.
    void* other = exec->CreatePool(0, 4096, 256);
    void* a = exec->AllocPooled(other, 10);
    exec->AllocPooled(other, 5000);
    exec->AllocPooled(other, 1);
    exec->FreePooled(other, a, 10);
    EXPECT_EQ(system.ledger().live(Resource::Memory), 2);
    exec->DeletePool(other);
    EXPECT_EQ(system.ledger().live(Resource::Memory), 0);
    EXPECT_EQ(system.ledger().live(Resource::Pool), 1);  // the fixture's
}

TEST_F(Resources, MemoryIsClearedAndAddressable) {
    // MEMF_CLEAR is not asked for here, yet the block must be zeroed.
    auto* block = static_cast<uint8_t*>(exec->AllocVec(256, MEMF_PUBLIC));
    auto* pooled = static_cast<uint8_t*>(exec->AllocPooled(pool, 256));
    for (uint8_t* p : {block, pooled}) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(FitsAddress(p + 255));
        for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
    }
    exec->FreeVec(block);
    exec->FreePooled(pool, pooled, 256);
}

TEST_F(Resources, UnknownPointersAreIgnored) {
    int local = 0;
    void* block = exec->AllocVec(8, 0);
    void* pooled = exec->AllocPooled(pool, 8);
    // The wrong calls must leave both blocks counted, so live is still 2 after them. They cover a
    // stack address, a block of the wrong sort and a null pointer.
    exec->FreeVec(&local);
    exec->FreeVec(pooled);                // not a vector
    exec->FreePooled(pool, block, 8);     // not from the pool
    exec->FreePooled(&local, pooled, 8);  // not a pool
    exec->DeletePool(&local);
    exec->DeleteMsgPort(reinterpret_cast<MsgPort*>(&local));
    exec->DeleteIORequest(reinterpret_cast<IORequest*>(&local));
    exec->CloseLibrary(reinterpret_cast<Library*>(&local));
    exec->FreeVec(nullptr);
    EXPECT_EQ(system.ledger().live(Resource::Memory), 2);
    exec->FreeVec(block);
    // If a second FreeVec were counted, live would go 2, 1, 0 and then -1 with the pooled block,
    // and not end at 0.
    exec->FreeVec(block);  // twice
    exec->FreePooled(pool, pooled, 8);
    EXPECT_EQ(system.ledger().live(Resource::Memory), 0);
}

TEST_F(Resources, AbsurdSizesAreRefused) {
    // This close to the 32-bit limit, 16 bytes added for a header would wrap the size to 0.
    EXPECT_EQ(exec->AllocVec(0xFFFFFFF0u, 0), nullptr);
    EXPECT_EQ(exec->AllocPooled(pool, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(exec->CreateIORequest(port, sizeof(IORequest) - 1), nullptr);
    EXPECT_EQ(exec->CreateIORequest(nullptr, sizeof(TimeRequest)), nullptr);
    EXPECT_EQ(system.ledger().live(Resource::Memory), 0);
    EXPECT_EQ(system.ledger().live(Resource::Request), 1);  // the fixture's
}

TEST_F(Resources, RequestsAreMadeForTheirPort) {
    EXPECT_EQ(AtAddress<MsgPort>(request->replyPort), port);
    EXPECT_EQ(request->length, sizeof(TimeRequest));
    EXPECT_TRUE(FitsAddress(request));
}

// ---- ports and signals

TEST(Ports, EachTaskHasSixteenSignalsForPorts) {
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
    // Takes ports until CreateMsgPort returns null and collects their signal bits. Sixteen ports
    // on bits 16 to 31 give 0xFFFF0000; a bit handed out twice would leave a gap in that mask or a
    // count other than 16. It must run on the thread whose ports it makes, since the owner is
    // compared with FindTask().
    auto fill = [exec](std::vector<MsgPort*>& ports) {
        uint32_t bits = 0;
        while (MsgPort* port = exec->CreateMsgPort()) {
            EXPECT_EQ(port->owner, exec->FindTask());
            EXPECT_GE(port->sigBit, 16);
            bits |= 1u << port->sigBit;
            ports.push_back(port);
        }
        return bits;
    };
    std::vector<MsgPort*> mine, theirs;
    EXPECT_EQ(fill(mine), 0xFFFF0000u);
    EXPECT_EQ(mine.size(), 16u);
    std::thread([&] {
        EXPECT_EQ(fill(theirs), 0xFFFF0000u);  // another task has its own
        for (MsgPort* port : theirs) exec->DeleteMsgPort(port);
    }).join();

    // Read before the port is deleted. With the other fifteen ports still held, this is the one
    // free bit, so the next port must get it.
    uint8_t freed = mine[5]->sigBit;
    exec->DeleteMsgPort(mine[5]);
    MsgPort* again = exec->CreateMsgPort();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sigBit, freed);
    mine[5] = again;
    for (MsgPort* port : mine) exec->DeleteMsgPort(port);
    EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
}

// Thread ids are reused once a thread has ended; tasks never are.
TEST(Tasks, EveryThreadStartsWithATaskOfItsOwn) {
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
    std::vector<Task*> tasks;
    for (int i = 0; i < 8; ++i) {
        // Joining inside the loop lets the next thread reuse the id of the ended one, and lets the
        // vector be filled without a lock.
        std::thread([&] {
            tasks.push_back(exec->FindTask());
            exec->SetSignal(0x100, 0x100);  // a signal the next thread must not find set
        }).join();
    }
    for (size_t i = 0; i < tasks.size(); ++i)
        for (size_t j = i + 1; j < tasks.size(); ++j) EXPECT_NE(tasks[i], tasks[j]);
    // The mask is empty, so the call changes nothing and just returns the current signals.
    std::thread([&] { EXPECT_EQ(exec->SetSignal(0, 0), 0u); }).join();
}

TEST(Signals, SetSignalChangesTheMaskedBitsAndReturnsTheOldOnes) {
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
    // The calls return the state before them. The first sets 0xF0F00000; the second changes just
    // the four bits of its mask, which makes 0xFFF00000, as the third call shows.
    EXPECT_EQ(exec->SetSignal(0xF0F00000u, 0xFFF00000u), 0u);
    EXPECT_EQ(exec->SetSignal(0x0F000000u, 0x0F000000u), 0xF0F00000u);
    EXPECT_EQ(exec->SetSignal(0, 0), 0xFFF00000u);
    std::thread([exec] { EXPECT_EQ(exec->SetSignal(0, 0), 0u); }).join();  // per task
}

// ---- libraries

struct BuiltIn {
    const char* name;
    uint16_t version;
};

const BuiltIn kBuiltIns[] = {
    {"exec.library", 51},
    {"utility.library", 51},
    {"dos.library", 51},
    {"intuition.library", 51},
    {"graphics.library", 51},
    {"mathieeedoubbas.library", 51},
    {"mathieeedoubtrans.library", 51},
    {"cybergraphics.library", 50},
    {"locale.library", 51},
};

class BuiltIns : public ::testing::TestWithParam<BuiltIn> {
protected:
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
};

TEST_P(BuiltIns, OpenByNameAndVersionCountsOpeners) {
    const BuiltIn& lib = GetParam();
    // The version asked for is a minimum: one above the library's own is refused, and 0 accepts
    // any.
    EXPECT_EQ(exec->OpenLibrary(lib.name, lib.version + 1u), nullptr);
    Library* a = exec->OpenLibrary(lib.name, lib.version);
    Library* b = exec->OpenLibrary(lib.name, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name, lib.name);
    EXPECT_EQ(a->version, lib.version);
    EXPECT_EQ(a->vectors, nullptr);
    EXPECT_EQ(a->openCnt, 2);
    EXPECT_EQ(system.ledger().live(Resource::Library), 2);
    exec->CloseLibrary(a);
    exec->CloseLibrary(b);
    // Must leave both the open count and the ledger at 0, not below. The base is read again after
    // its last close, so closing must not free it.
    exec->CloseLibrary(b);  // one close too many
    EXPECT_EQ(a->openCnt, 0);
    EXPECT_TRUE(system.ledger().empty());
}

TEST_P(BuiltIns, WithheldOrLoweredLibrariesAreRefused) {
    const BuiltIn& lib = GetParam();
    // 39 is below each version in the table, so the refusal of 40 shows that the new number is the
    // one used.
    system.SetLibraryVersion(lib.name, 39);
    EXPECT_EQ(exec->OpenLibrary(lib.name, 40), nullptr);
    Library* base = exec->OpenLibrary(lib.name, 39);
    EXPECT_NE(base, nullptr);
    exec->CloseLibrary(base);
    system.Withhold(lib.name);
    EXPECT_EQ(exec->OpenLibrary(lib.name, 0), nullptr);
    EXPECT_TRUE(system.ledger().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, BuiltIns, ::testing::ValuesIn(kBuiltIns), [](const auto& info) {
    // Test names may not hold a dot, so "dos.library" becomes "dos".
    std::string name = info.param.name;
    return name.substr(0, name.find('.'));
});

TEST(Libraries, ExecIsTheSystemBaseAndUnknownNamesAreMissing) {
    sys::System system;
    ExecBase* exec = system.exec();
    Library* self = exec->OpenLibrary("exec.library", 0);
    EXPECT_EQ(self, exec);
    exec->CloseLibrary(self);
    EXPECT_EQ(exec->OpenLibrary("nonesuch.library", 0), nullptr);
    EXPECT_EQ(exec->OpenLibrary(nullptr, 0), nullptr);
    EXPECT_TRUE(system.ledger().empty());
}

// Only the library's identity matters to the slot; no call is ever made.
struct InertGL final : TinyGLBase {
    GLContext* CreateContext() override { return nullptr; }
    int32_t BindContext(GLContext*, BitMap*) override { return 0; }
    void FinishFrame(GLContext*) override {}
    void UnbindContext(GLContext*) override {}
    void DestroyContext(GLContext*) override {}
    void glEnable(GLContext*, GLenum) override {}
    void glDisable(GLContext*, GLenum) override {}
    void glBlendFunc(GLContext*, GLenum, GLenum) override {}
    void glLineWidth(GLContext*, GLfloat) override {}
    void glMatrixMode(GLContext*, GLenum) override {}
    void glLoadIdentity(GLContext*) override {}
    void glOrtho(GLContext*, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) override {}
    void glTranslatef(GLContext*, GLfloat, GLfloat, GLfloat) override {}
    void glRotatef(GLContext*, GLfloat, GLfloat, GLfloat, GLfloat) override {}
    void glPushMatrix(GLContext*) override {}
    void glPopMatrix(GLContext*) override {}
    void glClearColor(GLContext*, GLclampf, GLclampf, GLclampf, GLclampf) override {}
    void glClear(GLContext*, GLbitfield) override {}
    void glColor4f(GLContext*, GLfloat, GLfloat, GLfloat, GLfloat) override {}
    void glBegin(GLContext*, GLenum) override {}
    void glVertex3f(GLContext*, GLfloat, GLfloat, GLfloat) override {}
    void glEnd(GLContext*) override {}
};

TEST(Libraries, TheGLSlotOffersWhatWasSet) {
    sys::System system;
    ExecBase* exec = system.exec();
    EXPECT_EQ(exec->OpenLibrary("tinygl.library", 0), nullptr);
    InertGL gl;
    gl.version = 3;
    system.SetGL(&gl);
    Library* base = exec->OpenLibrary("tinygl.library", 0);
    EXPECT_EQ(base, &gl);
    EXPECT_EQ(gl.openCnt, 1);
    EXPECT_EQ(exec->OpenLibrary("tinygl.library", 4), nullptr);
    exec->CloseLibrary(base);
    system.Withhold("tinygl.library");
    EXPECT_EQ(exec->OpenLibrary("tinygl.library", 0), nullptr);
    // gl is declared after system and so destroyed before it; emptying the slot keeps system from
    // holding a dead pointer.
    system.SetGL(nullptr);
    EXPECT_TRUE(system.ledger().empty());
}

TEST(Libraries, AddAndRemoveMaintainTheList) {
    sys::System system;
    ExecBase* exec = system.exec();
    Library extra;
    extra.name = "extra.library";
    extra.version = 2;
    exec->AddLibrary(&extra);
    // A second listing would outlive the single RemLibrary below, and the name would still open.
    exec->AddLibrary(&extra);  // once is enough
    Library* base = exec->OpenLibrary("extra.library", 2);
    EXPECT_EQ(base, &extra);
    exec->CloseLibrary(base);
    exec->RemLibrary(&extra);
    EXPECT_EQ(exec->OpenLibrary("extra.library", 0), nullptr);
    EXPECT_NE(exec->OpenLibrary("dos.library", 0), nullptr);  // the rest of the list is intact
}

// ---- reports

TEST(Reports, EachTaskKeepsItsLatestTextCutTo255Characters) {
    sys::System system;
    ExecBase* exec = system.exec();
    exec->PutReport("first");
    exec->PutReport(std::string(300, 'x').c_str());
    // Runs before this thread takes its own report, so it would find the long text if tasks shared
    // their reports.
    std::thread([&] {
        EXPECT_EQ(system.TakeReport(), "");
        exec->PutReport("theirs");
        EXPECT_EQ(system.TakeReport(), "theirs");
    }).join();
    EXPECT_EQ(system.TakeReport(), std::string(255, 'x'));
    // Taking a report clears it, so a second take is empty.
    EXPECT_EQ(system.TakeReport(), "");
}

}  // namespace
