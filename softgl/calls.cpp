// The symbolic names of the enumerations a trace writes.
#include "softgl/calls.h"

namespace softgl {
namespace {

// The names are string literals, so a pointer to one stays valid for the whole run and nobody
// frees it.
struct Named {
    GLenum value;
    const char* name;
};

constexpr Named kCapabilities[] = {{GL_DEPTH_TEST, "GL_DEPTH_TEST"},
                                   {GL_CULL_FACE, "GL_CULL_FACE"},
                                   {GL_LIGHTING, "GL_LIGHTING"},
                                   {GL_BLEND, "GL_BLEND"},
                                   {GL_LINE_SMOOTH, "GL_LINE_SMOOTH"}};
// Values are unique only within one table: GL_POINTS and GL_ZERO are both 0, GL_LINES and GL_ONE
// both 1, so a lookup needs the kind as well.
constexpr Named kPrimitives[] = {{GL_POINTS, "GL_POINTS"},
                                 {GL_LINES, "GL_LINES"},
                                 {GL_LINE_LOOP, "GL_LINE_LOOP"},
                                 {GL_LINE_STRIP, "GL_LINE_STRIP"},
                                 {GL_TRIANGLES, "GL_TRIANGLES"},
                                 {GL_TRIANGLE_STRIP, "GL_TRIANGLE_STRIP"},
                                 {GL_TRIANGLE_FAN, "GL_TRIANGLE_FAN"},
                                 {GL_QUADS, "GL_QUADS"},
                                 {GL_POLYGON, "GL_POLYGON"}};
constexpr Named kBlendFactors[] = {{GL_ZERO, "GL_ZERO"},
                                   {GL_ONE, "GL_ONE"},
                                   {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
                                   {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"}};
constexpr Named kMatrixModes[] = {{GL_MODELVIEW, "GL_MODELVIEW"}, {GL_PROJECTION, "GL_PROJECTION"}};
// Lookups compare whole values, so this bit combined with another matches no entry.
constexpr Named kClearMasks[] = {{GL_COLOR_BUFFER_BIT, "GL_COLOR_BUFFER_BIT"}};

// A half-open range, which gives tables of different lengths one type to return.
struct Table {
    const Named* begin;
    const Named* end;
};

// N comes from the array itself, so a new entry in a table is searched with no count to update.
template <size_t N>
constexpr Table Of(const Named (&t)[N]) {
    return {t, t + N};
}

Table TableOf(EnumKind kind) {
    switch (kind) {
    case EnumKind::Capability: return Of(kCapabilities);
    case EnumKind::Primitive: return Of(kPrimitives);
    case EnumKind::BlendFactor: return Of(kBlendFactors);
    case EnumKind::MatrixMode: return Of(kMatrixModes);
    // Takes every kind not listed above, so a new enumerator without its own case would search the
    // clear masks.
    default: return Of(kClearMasks);
    }
}

}  // namespace

// Gives nullptr for a value its kind's table lacks, so check before using the result as a string.
const char* EnumName(EnumKind kind, GLenum value) {
    const Table t = TableOf(kind);
    for (const Named* n = t.begin; n != t.end; ++n)
        if (n->value == value) return n->name;
    return nullptr;
}

// The reverse of EnumName: the whole name must match, case included, and *value is written only on
// a match.
bool EnumValue(EnumKind kind, std::string_view name, GLenum* value) {
    const Table t = TableOf(kind);
    for (const Named* n = t.begin; n != t.end; ++n)
        if (name == n->name) {
            *value = n->value;
            return true;
        }
    return false;
}

}  // namespace softgl
