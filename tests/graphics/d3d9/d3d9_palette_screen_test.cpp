// The sub back buffer's format under palette-screen emulation: the first
// format of the emulated colour type's list that the device takes as a
// texture, else the texture-format slot of that kind.
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_startup.h"
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace DuZiz;

namespace {

std::vector<D3DFORMAT> g_usable;
bool FakeUsable(D3DFORMAT format) {
    for (D3DFORMAT f : g_usable)
        if (f == format) return true;
    return false;
}

TEST(D3D9PaletteScreen, TheColourTypePicksTheFirstUsableFormatElseItsSlot) {
    int saved[kD3D9TextureFormatSlots];
    std::memcpy(saved, g_D3D9Caps.TextureFormatTable, sizeof saved);
    // Slots as a device without 16-bit textures might fill them: the
    // fallbacks are told apart from every candidate.
    g_D3D9Caps.TextureFormatTable[6] = D3DFMT_X4R4G4B4;    // 16-bit colour
    g_D3D9Caps.TextureFormatTable[7] = D3DFMT_X8R8G8B8;    // 32-bit colour
    g_D3D9Caps.TextureFormatTable[10] = D3DFMT_A4R4G4B4;   // 16-bit alpha test
    const std::initializer_list<D3DFORMAT> all = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X8B8G8R8};
    struct Case {
        int colorType;
        std::vector<D3DFORMAT> usable;
        D3DFORMAT expected;
    } cases[] = {
        {0, all, D3DFMT_R5G6B5},
        {0, {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}, D3DFMT_X1R5G5B5},
        {0, {D3DFMT_A1R5G5B5}, D3DFMT_A1R5G5B5},
        {0, {D3DFMT_X8B8G8R8}, D3DFMT_X4R4G4B4},
        {1, all, D3DFMT_X1R5G5B5},
        {1, {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5}, D3DFMT_A1R5G5B5},
        {1, {D3DFMT_R5G6B5}, D3DFMT_R5G6B5},
        {1, {}, D3DFMT_X4R4G4B4},
        {2, all, D3DFMT_A1R5G5B5},
        {2, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, D3DFMT_R5G6B5},
        {2, {D3DFMT_X1R5G5B5}, D3DFMT_A4R4G4B4},   // X1R5G5B5 is not in its list
        {3, all, D3DFMT_X8B8G8R8},
        {3, {D3DFMT_R5G6B5}, D3DFMT_X8R8G8B8},
        {4, all, D3DFMT_X8R8G8B8},                 // no list: always the slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.colorType << ", " << c.usable.size() << " usable");
        g_usable = c.usable;
        EXPECT_EQ(ChooseD3D9PaletteScreenFormat(c.colorType, FakeUsable), c.expected);
    }
    std::memcpy(g_D3D9Caps.TextureFormatTable, saved, sizeof saved);
}

} // namespace
