/*
 * Tests the bitmaps, blits, damage tracking and tracing behind graphics.library, with a system on
 * virtual time. Bitmaps come from AllocBitMap or are laid over a host's memory, a RastPort wraps
 * the one to be drawn on, and BltBitMapRastPort copies pixels into it. Drawing code marks the
 * tiles it changed, and a later blit or TakeDamage uses up those marks. The fixtures build on one
 * another: a derived one must release its own bitmaps and ports before the base closes the library
 * and checks that the ledger is empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "system/damage.h"
#include "system/system.h"

namespace {

// Base of the other fixtures. The ledger check in TearDown makes a test fail when something it
// allocated is still held, so a test has to give back its bitmaps, ports and screens before it
// ends.
class Graphics : public ::testing::Test {
protected:
    void TearDown() override {
        system.exec()->CloseLibrary(graphics);
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }

    // Steps to the row in bytes and only then indexes 32-bit pixels, because a row may be longer
    // than the picture. Nothing checks x and y against the bitmap's size.
    static uint32_t& Pixel(BitMap* bitMap, int x, int y) {
        return reinterpret_cast<uint32_t*>(bitMap->pixels + y * bitMap->bytesPerRow)[x];
    }

    // Declared before graphics, whose initializer opens the library through it; members are
    // initialized in the order of their declaration.
    sys::System system{{.virtualTime = true}};
    GfxBase* graphics = static_cast<GfxBase*>(system.exec()->OpenLibrary("graphics.library", 51));
};

// A depth of 24 is asked for, yet BMA_DEPTH must answer 32, as pixels take four bytes whatever was
// requested. Rows are not padded: 33 pixels give 132 bytes, while the start of the pixels is
// aligned to 64.
TEST_F(Graphics, BitMapsAreClearedARGBRecordsBelow4GiB) {
    BitMap* bitMap = graphics->AllocBitMap(33, 7, 24, BMF_DISPLAYABLE | BMF_MINPLANES | BMF_SPECIALFMT, nullptr);
    ASSERT_NE(bitMap, nullptr);
    EXPECT_TRUE(FitsAddress(bitMap + 1));
    EXPECT_EQ(bitMap->layout, PixelLayout::ARGB32);
    EXPECT_EQ(bitMap->bytesPerRow, 33u * 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitMap->pixels) % 64, 0u);
    EXPECT_EQ(graphics->GetBitMapAttr(bitMap, BMA_DEPTH), 32u);
    EXPECT_EQ(graphics->GetBitMapAttr(bitMap, BMA_WIDTH), 33u);
    EXPECT_EQ(graphics->GetBitMapAttr(bitMap, BMA_HEIGHT), 7u);
    EXPECT_EQ(graphics->GetBitMapAttr(bitMap, BMA_FLAGS), BMF_DISPLAYABLE | BMF_MINPLANES | BMF_SPECIALFMT);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 33; ++x) ASSERT_EQ(Pixel(bitMap, x, y), 0u);
    graphics->FreeBitMap(bitMap);
    graphics->FreeBitMap(bitMap);  // once only
    graphics->FreeBitMap(nullptr);
}

TEST_F(Graphics, AFriendGivesItsLayout) {
    // A zeroed record on the stack with no pixels, so AllocBitMap has to cope with a friend it did
    // not make itself.
    BitMap friendBitMap{};
    friendBitMap.layout = PixelLayout(7);  // whatever it is, it is passed on
    BitMap* bitMap = graphics->AllocBitMap(4, 4, 32, 0, &friendBitMap);
    ASSERT_NE(bitMap, nullptr);
    EXPECT_EQ(bitMap->layout, PixelLayout(7));
    graphics->FreeBitMap(bitMap);
}

struct SizeCase {
    uint32_t width, height, depth;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case as 16385x1x32
// instead of dumping its bytes.
void PrintTo(const SizeCase& s, std::ostream* out) { *out << s.width << "x" << s.height << "x" << s.depth; }

// Graphics already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AbsurdSizes : public Graphics, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AbsurdSizes, AreRefused) {
    EXPECT_EQ(graphics->AllocBitMap(GetParam().width, GetParam().height, GetParam().depth, 0, nullptr), nullptr);
}

// The longest side allowed is 16384. 16384 x 4097 keeps to that on both sides and is refused for
// its area, 67125248 pixels, or just over 256 MiB at four bytes each. The sides of uint32_t(-1)
// and 100000 x 100000 are there because their byte counts do not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Sizes, AbsurdSizes,
                         ::testing::Values(SizeCase{0, 0, 32}, SizeCase{0, 10, 32}, SizeCase{10, 0, 32},
                                           SizeCase{uint32_t(-1), 10, 32}, SizeCase{10, uint32_t(-1), 32},
                                           SizeCase{16385, 1, 32}, SizeCase{1, 16385, 32}, SizeCase{100000, 100000, 32},
                                           SizeCase{16384, 4097, 32}, SizeCase{10, 10, 33}));

TEST_F(Graphics, TheLargestSidesAreAccepted) {
    for (auto [w, h] : {std::pair{16384u, 1u}, std::pair{1u, 16384u}}) {
        BitMap* bitMap = graphics->AllocBitMap(w, h, 32, 0, nullptr);
        EXPECT_NE(bitMap, nullptr) << w << "x" << h;
        graphics->FreeBitMap(bitMap);
    }
}

// ---- the blit

struct BlitCase {
    const char* name;
    int32_t srcX, srcY, destX, destY, width, height;
};

class Blits : public Graphics, public ::testing::WithParamInterface<BlitCase> {};

// A 6x5 source of distinct pixels onto a cleared 4x3 destination; every destination
// pixel must hold its source pixel where the rectangle covers both, and 0 elsewhere.
TEST_P(Blits, CopyOnlyWhatLiesInsideBoth) {
    const BlitCase& c = GetParam();
    BitMap* source = graphics->AllocBitMap(6, 5, 32, 0, nullptr);
    BitMap* dest = graphics->AllocBitMap(4, 3, 32, 0, nullptr);
    RastPort* rastPort = system.CreateRastPort(dest);
    // Each pixel encodes its own place: (3, 2) holds 0xFF000203. The top byte keeps even (0, 0)
    // apart from the 0 of a destination pixel that was not written.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) Pixel(source, x, y) = 0xFF000000u | uint32_t(y << 8 | x);

    graphics->BltBitMapRastPort(source, c.srcX, c.srcY, rastPort, c.destX, c.destY, c.width, c.height, MINTERM_COPY);

    // The coordinates are 64 bits wide because the Extreme case adds 2147483647 to 2147483647,
    // which overflows 32.
    for (int64_t y = 0; y < 3; ++y) {
        for (int64_t x = 0; x < 4; ++x) {
            // Goes back from a destination pixel to the source pixel it should hold. In
            // SourceBeforeOrigin, destination (2, 1) maps to source (0, 0) and is covered, while
            // (1, 1) maps to column -1 and must stay 0. With a width of zero or less no x passes
            // the test, so nothing is expected to be copied.
            int64_t sx = x - c.destX + c.srcX, sy = y - c.destY + c.srcY;
            bool covered = x >= c.destX && x < int64_t(c.destX) + c.width && y >= c.destY &&
                           y < int64_t(c.destY) + c.height && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
            uint32_t expected = covered ? 0xFF000000u | uint32_t(sy << 8 | sx) : 0;
            EXPECT_EQ(Pixel(dest, int(x), int(y)), expected) << "at " << x << "," << y;
        }
    }
    system.DeleteRastPort(rastPort);
    graphics->FreeBitMap(source);
    graphics->FreeBitMap(dest);
}

// Most cases cross one edge, so the clipped part shows which side went wrong. DestBeforeOrigin
// puts source (3, 2) at destination (0, 0) and fills a 3x3 corner; PastSourceEnd has only 2x2
// source pixels left to give. Outside starts at column 4, the first one past the destination.
INSTANTIATE_TEST_SUITE_P(Clipping, Blits,
                         ::testing::Values(BlitCase{"Inside", 1, 1, 1, 1, 2, 2}, BlitCase{"Whole", 0, 0, 0, 0, 6, 5},
                                           BlitCase{"SourceBeforeOrigin", -2, -1, 0, 0, 4, 3},
                                           BlitCase{"DestBeforeOrigin", 0, 0, -3, -2, 6, 5},
                                           BlitCase{"PastSourceEnd", 4, 3, 0, 0, 4, 3},
                                           BlitCase{"PastDestEnd", 0, 0, 2, 1, 6, 5},
                                           BlitCase{"Outside", 0, 0, 4, 0, 2, 2}, BlitCase{"Empty", 0, 0, 0, 0, 0, 3},
                                           BlitCase{"Negative", 0, 0, 0, 0, -2, 3},
                                           BlitCase{"Extreme", -2147483647, 0, 2147483647, 0, 2147483647, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows 0 to 2 move down by one within the same memory, turning 1, 2, 3, 4 into 1, 1, 2, 3. Copying
// from the top row down would read rows already overwritten and leave 1 everywhere.
TEST_F(Graphics, OverlappingCopyWithinOneBitMap) {
    BitMap* bitMap = graphics->AllocBitMap(2, 4, 32, 0, nullptr);
    RastPort* rastPort = system.CreateRastPort(bitMap);
    for (int y = 0; y < 4; ++y) Pixel(bitMap, 0, y) = uint32_t(y + 1);
    graphics->BltBitMapRastPort(bitMap, 0, 0, rastPort, 0, 1, 1, 3, MINTERM_COPY);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Pixel(bitMap, 0, y), uint32_t(y == 0 ? 1 : y)) << y;
    system.DeleteRastPort(rastPort);
    graphics->FreeBitMap(bitMap);
}

// ---- trace and display

struct CountingDisplay final : sys::Display {
    void WaitBeamBottom() override { ++waits; }
    int waits = 0;
};

// Whole-picture blits of a tracked source: the destination holds the source's pixels
// after every one, whatever else wrote into it since, and however many destinations
// the source goes to.
class Damage : public Graphics {
public:
    using Graphics::graphics;
    // Draw, Blit and Holds work on this one size, and source and targets share it, so a blit
    // covers the whole picture and can be limited to the damaged tiles.
    static constexpr uint32_t kWidth = 150, kHeight = 70;  // tiles cut at both edges
    void SetUp() override {
        source = graphics->AllocBitMap(kWidth, kHeight, 32, 0, nullptr);
        for (auto*& target : targets) {
            target = graphics->AllocBitMap(kWidth, kHeight, 32, 0, nullptr);
            rastPorts.push_back(system.CreateRastPort(target));
        }
    }
    void TearDown() override {
        for (RastPort* rastPort : rastPorts) system.DeleteRastPort(rastPort);
        for (BitMap* target : targets) graphics->FreeBitMap(target);
        graphics->FreeBitMap(source);
        Graphics::TearDown();
    }
    // Writes a pixel of the source and marks it, as a GL library does.
    void Draw(uint32_t x, uint32_t y, uint32_t value) {
        // The pixel is written behind the library's back, so two calls must follow. MarkDamage
        // records the tile for the next blit; its right and bottom ends are exclusive, hence x + 1
        // and y + 1. ForgetCopy is called on whichever bitmap was written, so that it no longer
        // counts as a copy of another one.
        Pixel(source, int(x), int(y)) = value;
        sys::MarkDamage(*source, x, y, x + 1, y + 1);
        sys::ForgetCopy(*source);
    }
    void Blit(int k) {
        graphics->BltBitMapRastPort(source, 0, 0, rastPorts[size_t(k)], 0, 0, kWidth, kHeight, MINTERM_COPY);
    }
    bool Holds(int k) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (Pixel(targets[size_t(k)], int(x), int(y)) != Pixel(source, int(x), int(y))) return false;
        return true;
    }
    BitMap* source = nullptr;
    BitMap* targets[2] = {};
    std::vector<RastPort*> rastPorts;
};

TEST_F(Damage, TheDestinationHoldsTheSourceAfterEveryBlit) {
    Draw(3, 3, 0x111111);
    Blit(0);
    EXPECT_TRUE(Holds(0));
    // Only the changed tiles are copied: a pixel written without saying so stays behind.
    Pixel(source, 140, 60) = 0x222222;
    // Works only because (149, 69) and (140, 60) lie in different tiles: the marked one is copied,
    // the unmarked one is left as it was in the destination.
    Draw(149, 69, 0x333333);
    Blit(0);
    EXPECT_EQ(Pixel(targets[0], 149, 69), 0x333333u);
    EXPECT_EQ(Pixel(targets[0], 140, 60), 0u);
    Pixel(source, 140, 60) = 0;  // as it was

    struct Step {
        const char* what;
        void (*act)(Damage&);
    };
    // The steps run in this order on the same bitmaps, each starting from a destination that
    // equals the source. After each one a single Blit(0) has to restore that equality.
    const Step steps[] = {
        {"a pixel in the last, cut tile", [](Damage& d) { d.Draw(149, 69, 0x444444); }},
        {"the destination written by someone else",
         [](Damage& d) {
             Pixel(d.targets[0], 10, 10) = 0x555555;
             sys::ForgetCopy(*d.targets[0]);
         }},
        {"the destination filled by a blit from elsewhere",
         [](Damage& d) {
             // Target 1 has not been blitted to yet and is still cleared, so this wipes target 0.
             // The source has no new damage, and the next blit must nevertheless copy all of it.
             d.graphics->BltBitMapRastPort(d.targets[1], 0, 0, d.rastPorts[0], 0, 0, kWidth, kHeight, MINTERM_COPY);
         }},
        {"the source's damage taken by a blit into another",
         [](Damage& d) {
             // The blit into target 1 uses up the mark for this pixel, but target 0 has not
             // received it. A blit that went by the remaining marks alone would leave target 0 out
             // of date.
             d.Draw(70, 40, 0x666666);
             d.Blit(1);
         }},
        {"a part of the source copied to another place of the destination",
         [](Damage& d) { d.graphics->BltBitMapRastPort(d.source, 0, 0, d.rastPorts[0], 5, 5, 20, 20, MINTERM_COPY); }},
        {"damage past the picture's tiles",
         [](Damage& d) {
             // Sets all 64 bits in the first word of each row of tiles, including bits for columns
             // of tiles to the right of the picture. The blit has to clip these and not touch
             // memory beyond a row's end.
             d.Draw(0, 0, 0x777777);
             for (uint32_t r = 0; r < DamageTileRows(kHeight); ++r)
                 d.source->damage[r * DamageWords(kWidth)] = ~uint64_t(0);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        Blit(0);
        EXPECT_TRUE(Holds(0));
    }
}

TEST_F(Damage, TakenDamageIsRectanglesInsideThePictureAndThenNone) {
    std::vector<sys::DamageRect> rects;
    sys::TakeDamage(*targets[0], rects);
    EXPECT_TRUE(rects.empty());
    // Marks every tile by hand. Taking them must join the tiles into one rectangle cut to 150x70,
    // and must clear the marks, so that the take after it finds none.
    for (uint32_t r = 0; r < DamageTileRows(kHeight); ++r) targets[0]->damage[r * DamageWords(kWidth)] = ~uint64_t(0);
    sys::TakeDamage(*targets[0], rects);
    ASSERT_EQ(rects.size(), 1u);  // the rows of tiles make one rectangle
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[0].width, int32_t(kWidth));
    EXPECT_EQ(rects[0].height, int32_t(kHeight));
    rects.clear();
    sys::TakeDamage(*targets[0], rects);
    EXPECT_TRUE(rects.empty());

    sys::MarkDamage(*targets[0], 130, 65, 400, 400);  // clipped
    // Only pixel (0, 0) of this lies inside the picture, which marks the first tile. It comes out
    // as the first rectangle although it was marked second.
    sys::MarkDamage(*targets[0], -5, -5, 1, 1);
    sys::TakeDamage(*targets[0], rects);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].width, int32_t(kDamageColumns));
    EXPECT_EQ(rects[0].height, int32_t(kDamageRows));
    // From the start of the tiles holding (130, 65) to the picture's edge.
    EXPECT_EQ(rects[1].x, int32_t(130 / kDamageColumns * kDamageColumns));
    EXPECT_EQ(rects[1].y, int32_t(65 / kDamageRows * kDamageRows));
    EXPECT_EQ(rects[1].width, int32_t(kWidth) - rects[1].x);
    EXPECT_EQ(rects[1].height, int32_t(kHeight) - rects[1].y);
}

// A target on memory its host offers to be drawn on in place, rows longer than the
// picture as a window's are, and tiles cut at both edges.
class InPlace : public Graphics {
public:
    // A row is 153 pixels, 612 bytes, of which the last three lie outside the picture. They keep
    // kFill unless something writes past the picture's width.
    static constexpr uint32_t kWidth = 150, kHeight = 70, kRowPixels = kWidth + 3;
    static constexpr uint32_t kFill = 0xABABABAB;  // what the host's memory held
    void SetUp() override {
        std::fill(memory.get(), memory.get() + kRowPixels * kHeight, kFill);
        target = system.CreateBitMapOn(reinterpret_cast<uint8_t*>(memory.get()), kWidth, kHeight, kRowPixels * 4,
                                       sys::MemoryUse::DrawnInPlace);
        rastPort = system.CreateRastPort(target);
    }
    // The port and the target go first, while the host's memory is still there: it belongs to the
    // fixture and is released only when the fixture is destroyed.
    void TearDown() override {
        system.DeleteRastPort(rastPort);
        system.DeleteBitMapOn(target);
        Graphics::TearDown();
    }
    uint8_t* hostMemory() { return reinterpret_cast<uint8_t*>(memory.get()); }
    void Blit(BitMap* source) {
        graphics->BltBitMapRastPort(source, 0, 0, rastPort, 0, 0, kWidth, kHeight, MINTERM_COPY);
    }
    std::vector<sys::DamageRect> TakeTargetDamage() {
        std::vector<sys::DamageRect> rects;
        sys::TakeDamage(*target, rects);
        return rects;
    }
    std::unique_ptr<uint32_t[]> memory = std::make_unique<uint32_t[]>(kRowPixels * kHeight);
    BitMap* target = nullptr;
    RastPort* rastPort = nullptr;
};

TEST_F(InPlace, TheFirstFriendOfItsSizeDrawsOnTheMemoryAndItsBlitPassesOnlyTheDamage) {
    // Creating the target clears the picture but must leave the three spare pixels of each row to
    // the host.
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kRowPixels; ++x)
            ASSERT_EQ(memory[y * kRowPixels + x], x < kWidth ? 0u : kFill) << x << "," << y;
    std::fill(memory.get(), memory.get() + kRowPixels * kHeight, 7u);  // the host drew before the module came
    BitMap* drawn = graphics->AllocBitMap(kWidth, kHeight, 32, 0, target);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->pixels, hostMemory());
    EXPECT_EQ(drawn->bytesPerRow, kRowPixels * 4);
    EXPECT_EQ(Pixel(drawn, kWidth - 1, kHeight - 1), 0u) << "cleared as every new bitmap is";

    // The first blit says the whole picture changed; after it only what was drawn.
    Blit(drawn);
    auto rects = TakeTargetDamage();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].width * rects[0].height, int32_t(kWidth * kHeight));
    Pixel(drawn, 149, 69) = 0x123456;
    sys::MarkDamage(*drawn, 149, 69, 150, 70);
    sys::ForgetCopy(*drawn);
    Blit(drawn);
    rects = TakeTargetDamage();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, int32_t(149 / kDamageColumns * kDamageColumns));
    EXPECT_EQ(rects[0].y, int32_t(69 / kDamageRows * kDamageRows));
    // The target and the drawn bitmap share their pixels, so the drawing is visible here without a
    // copy. The blit still has to pass the damage on and be counted in blits.
    EXPECT_EQ(Pixel(target, 149, 69), 0x123456u);
    EXPECT_EQ(rastPort->blits, 2u);

    // Only one bitmap draws on the memory, and only one of the target's size.
    auto otherTarget = std::make_unique<uint32_t[]>(kWidth * kHeight);
    BitMap* targetOnly = system.CreateBitMapOn(reinterpret_cast<uint8_t*>(otherTarget.get()), kWidth, kHeight,
                                               kWidth * 4, sys::MemoryUse::TargetOnly);
    const struct {
        const char* what;
        uint32_t width, height;
        BitMap* friendBitMap;
    } ownMemory[] = {
        {"a second friend", kWidth, kHeight, target},
        {"a friend of another size", kWidth - 1, kHeight, target},
        {"a friend on memory not offered", kWidth, kHeight, targetOnly},
    };
    // The first friend is still allocated here, which is why a second one of the same size gets
    // memory of its own. Such memory has rows without spare pixels: 600 bytes for a width of 150,
    // not the 612 of the host's.
    for (const auto& c : ownMemory) {
        BitMap* other = graphics->AllocBitMap(c.width, c.height, 32, 0, c.friendBitMap);
        ASSERT_NE(other, nullptr) << c.what;
        EXPECT_NE(other->pixels, c.friendBitMap->pixels) << c.what;
        EXPECT_EQ(other->bytesPerRow, c.width * 4) << c.what;
        graphics->FreeBitMap(other);
    }
    system.DeleteBitMapOn(targetOnly);

    // Freed, it leaves the memory to its host, and to the next friend.
    graphics->FreeBitMap(drawn);
    // Freeing the bitmap neither clears nor releases the host's pixels.
    EXPECT_EQ(memory[69 * kRowPixels + 149], 0x123456u);
    drawn = graphics->AllocBitMap(kWidth, kHeight, 32, 0, target);
    EXPECT_EQ(drawn->pixels, hostMemory());
    graphics->FreeBitMap(drawn);
}

// The memory goes (the window's surface replaced after a resize, or the window gone):
// the bitmap drawn on it goes on with its picture on memory of its own, and nothing
// is written through the old memory any more (which the sanitizer build would catch).
TEST_F(InPlace, ABitMapDrawnOnMemoryThatGoesKeepsItsPicture) {
    // The pointer is passed by reference so that the second case can set it to null, which later
    // tells the loop that there is no target left to check or delete.
    const struct {
        const char* what;
        void (*leave)(sys::System&, BitMap*&);
    } cases[] = {
        {"the memory left", [](sys::System& system, BitMap*& on) { system.LeaveMemory(on); }},
        {"the bitmap on it deleted",
         [](sys::System& system, BitMap*& on) {
             system.DeleteBitMapOn(on);
             on = nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto going = std::make_unique<uint32_t[]>(kRowPixels * kHeight);
        BitMap* on = system.CreateBitMapOn(reinterpret_cast<uint8_t*>(going.get()), kWidth, kHeight, kRowPixels * 4,
                                           sys::MemoryUse::DrawnInPlace);
        RastPort* port = system.CreateRastPort(on);
        BitMap* drawn = graphics->AllocBitMap(kWidth, kHeight, 32, 0, on);
        ASSERT_EQ(drawn->pixels, reinterpret_cast<uint8_t*>(going.get()));
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) Pixel(drawn, int(x), int(y)) = y * 1000 + x;
        // The order matters: the picture has to be moved out while the old memory still exists,
        // and only then is that memory released. The values y * 1000 + x differ for every pixel,
        // such as 69149 at (149, 69), so a picture moved with the wrong row length would show.
        c.leave(system, on);
        going.reset();
        ASSERT_NE(drawn->pixels, nullptr);
        EXPECT_EQ(drawn->bytesPerRow, kWidth * 4);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(Pixel(drawn, int(x), int(y)), y * 1000 + x);
        Pixel(drawn, 5, 5) = 1;
        // After LeaveMemory the target remains as a record with null pixels. A blit to it must
        // return without copying or counting.
        if (on) {
            EXPECT_EQ(on->pixels, nullptr);
            graphics->BltBitMapRastPort(drawn, 0, 0, port, 0, 0, kWidth, kHeight, MINTERM_COPY);  // does nothing
            EXPECT_EQ(port->blits, 0u);
            system.DeleteBitMapOn(on);
        }
        graphics->FreeBitMap(drawn);
        // In the second case the port outlives the bitmap it was made for, so deleting it must
        // work without that bitmap.
        system.DeleteRastPort(port);
    }
}

TEST_F(Graphics, TraceLinesAndNoDisplayWaitOnVirtualTime) {
    char* text = nullptr;
    size_t length = 0;
    // The stream grows its own buffer and sets text and length when it is flushed or closed. They
    // are therefore read only after fclose, and the buffer is released with free.
    std::FILE* out = open_memstream(&text, &length);
    sys::Trace trace(out);
    BitMap* source = graphics->AllocBitMap(2, 2, 32, 0, nullptr);
    Pixel(source, 0, 0) = 5;
    RastPort* rastPort = system.CreateRastPort(graphics->AllocBitMap(2, 2, 32, 0, nullptr));
    CountingDisplay display;
    Screen* screen = system.CreateScreen(&display, 2, 2);
    ASSERT_TRUE(FitsAddress(screen) && FitsAddress(rastPort));

    graphics->BltBitMapRastPort(source, 0, 1, rastPort, -2, 3, 640, 480, MINTERM_COPY);  // before the trace
    system.SetTrace(&trace);
    graphics->BltBitMapRastPort(source, 0, 1, rastPort, -2, 3, 640, 480, MINTERM_COPY);
    graphics->WaitBOVP(&screen->viewPort);
    graphics->BltBitMapRastPort(source, 0, 0, rastPort, 0, 0, 2, 2, 0xAB);
    // The trace is detached before its stream is closed; the wait that follows must leave no line.
    system.SetTrace(nullptr);
    graphics->WaitBOVP(&screen->viewPort);
    std::fclose(out);

    // The trace shows the arguments as they were passed, before clipping: 640 480 appears although
    // the bitmaps are 2x2. A call with another minterm is logged as well, even though it copies
    // nothing.
    EXPECT_EQ(std::string(text, length),
              "BltBitMapRastPort 0 1 -2 3 640 480 0xc0\n"
              "WaitBOVP\n"
              "BltBitMapRastPort 0 0 0 0 2 2 0xab\n");
    EXPECT_EQ(Pixel(rastPort->bitMap, 0, 0), 0u);  // other minterms do nothing
    EXPECT_EQ(display.waits, 0);
    std::free(text);
    // The port holds the only pointer to this bitmap, so the bitmap is freed before the port is
    // deleted.
    graphics->FreeBitMap(rastPort->bitMap);
    graphics->FreeBitMap(source);
    system.DeleteRastPort(rastPort);
    system.DeleteScreen(screen);
}

}  // namespace
