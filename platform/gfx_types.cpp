// Helpers over the graphics-device value types: result names, format and vertex sizes.
#include "platform/gfx_types.h"

#include <cstdarg>
#include <cstdio>

namespace Gfx {

namespace {
// Turns result codes into text and works out pixel, vertex and primitive sizes for the graphics
// layer. Both result lookups go through one search of a constant table and differ just in the
// field they return and the fallback text for a code not found. The size helpers are plain
// switches over the Direct3D numbers, and they answer 0 for what they don't know, so a caller has
// to treat 0 as "not supported" and not as a size. Nothing here keeps state between calls, so no
// order of calls is needed.
struct ResultInfo {
  // Unsigned, because a code such as 0x88760868 is too large for int32_t and a braced initialiser
  // may not narrow it.
  uint32_t code;
  const char* name;
  const char* description;
};
// The codes the device and the system calls around it report, with the numbers Direct3D 9 gave them.
constexpr ResultInfo kResults[] = {
    {0x00000000u, "S_OK", "The operation succeeded."},
    {0x00000001u, "S_FALSE", "The operation succeeded with a false result."},
    {0x0876086Fu, "D3DOK_NOAUTOGEN", "Mipmaps cannot be generated automatically for this format."},
    {0x8007000Eu, "E_OUTOFMEMORY", "Ran out of memory."},
    {0x80070057u, "E_INVALIDARG", "An invalid parameter was passed."},
    {0x80004001u, "E_NOTIMPL", "Not implemented."},
    {0x80004002u, "E_NOINTERFACE", "No such interface supported."},
    {0x80004003u, "E_POINTER", "Invalid pointer."},
    {0x80004004u, "E_ABORT", "The operation was aborted."},
    {0x80004005u, "E_FAIL", "Unspecified error."},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure."},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid."},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "The device does not support a specified texture-blending "
                                                       "operation for color values."},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "The device does not support a specified texture-blending "
                                                 "argument for color values."},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "The device does not support a specified texture-blending "
                                                       "operation for the alpha channel."},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "The device does not support a specified texture-blending "
                                                 "argument for the alpha channel."},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "The application is requesting more texture-filtering operations "
                                               "than the device supports."},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "The current texture filters cannot be used together."},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "The device does not support the specified texture factor "
                                                    "value."},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "The currently set render states cannot be used together."},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "The device does not support the specified texture filter."},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The current textures cannot be used simultaneously."},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "Internal driver error."},
    {0x88760866u, "D3DERR_NOTFOUND", "The requested item was not found."},
    {0x88760867u, "D3DERR_MOREDATA", "There is more data available than the specified buffer size can hold."},
    {0x88760868u, "D3DERR_DEVICELOST", "The device has been lost but cannot be reset at this time."},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "The device has been lost but can be reset at this time."},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "This device does not support the queried technique."},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "The requested device type is not valid."},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "The method call is invalid."},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "The driver reported an invalid call."},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "Direct3D does not have enough display memory to perform the "
                                              "operation."},
    {0x8876021Cu, "D3DERR_WASSTILLDRAWING", "The device was still drawing from the surface."},
};

// Linear search, so the table needs no sorted order; with a duplicated code the earlier row would
// win. The cast gives a negative Result its 32-bit pattern back, so -2005530516 matches the row
// 0x8876086C. The pointer leads into static data and stays valid for the whole run.
const ResultInfo* FindResult(Result r) {
  for (const auto& i : kResults)
    if (i.code == static_cast<uint32_t>(r)) return &i;
  return nullptr;
}
}  // namespace

// Formats into a fixed stack buffer. vsnprintf keeps one of the 512 bytes for the terminator, so
// longer text is cut at 511 characters with no sign to the caller.
std::string PrintText(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // The array converts to std::string here, which copies the text before the buffer goes out of
  // scope.
  return buf;
}

std::string RectText(const Rect* r) {
  // Null is a legal argument: device calls take a null rectangle to mean the whole surface or no
  // rectangle, and the log has to show that.
  if (!r) return "null";
  return PrintText("{%d,%d,%d,%d}", r->left, r->top, r->right, r->bottom);
}

// Returns a string literal in either case, so the caller neither frees it nor checks for null.
const char* ResultName(Result r) {
  const ResultInfo* i = FindResult(r);
  return i ? i->name : "Unknown";
}

const char* ResultDescription(Result r) {
  const ResultInfo* i = FindResult(r);
  return i ? i->description : "Unknown error code.";
}

// Rows are grouped by total bits, padding and unused X bits included: X1R5G5B5 is 1+5+5+5 = 16
// bits, hence 2 bytes. A new Format value needs a row here, or it counts as having no fixed size.
uint32_t FormatBytes(Format f) {
  switch (f) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_A2B10G10R10:
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8:
    case FMT_G16R16:
    case FMT_A2R10G10B10:
    case FMT_D32:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_INDEX32:
      return 4;
    case FMT_R8G8B8:
      return 3;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_A8R3G3B2:
    case FMT_X4R4G4B4:
    case FMT_D16_LOCKABLE:
    case FMT_D15S1:
    case FMT_D16:
    case FMT_INDEX16:
      return 2;
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_L8:
      return 1;
    case FMT_A16B16G16R16:
      return 8;
    // Of the named formats just FMT_UNKNOWN lands here, along with any number outside the enum.
    default:
      return 0;
  }
}

// Adds up the parts of a vertex. For FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1 (0x144) that is 16 + 4 +
// 8 = 28 bytes.
uint32_t FvfStride(uint32_t fvf) {
  uint32_t size = 0;
  // The position is a multi-bit field, so it is compared as a whole; testing single bits would
  // take the blend-weight layout 0x006 for both cases below.
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
      size = 12;
      break;
    case FVF_XYZRHW:
      size = 16;
      break;
    default:
      // No position, or one with blend weights or a w component: the whole layout is refused.
      return 0;
  }
  if (fvf & FVF_NORMAL) size += 12;
  if (fvf & FVF_PSIZE) size += 4;
  if (fvf & FVF_DIFFUSE) size += 4;
  if (fvf & FVF_SPECULAR) size += 4;
  // Only two-component texture coordinates are taken (the default of every FVF set).
  if (fvf & 0xFFFF0000u) return 0;
  // The count field holds a number from 0 to 15, and each set is two floats, 8 bytes.
  size += 8 * ((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
  return size;
}

uint32_t VerticesForPrimitives(PrimitiveType type, uint32_t n) {
  // Needed for strips and fans, whose formulas would otherwise ask for 1 or 2 vertices when
  // nothing is drawn.
  if (n == 0) return 0;
  switch (type) {
    case PT_POINTLIST:
      return n;
    case PT_LINELIST:
      return n * 2;
    case PT_LINESTRIP:
      // Each line after the first reuses the previous end point: 3 lines take 4 vertices.
      return n + 1;
    case PT_TRIANGLELIST:
      return n * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN:
      // The first triangle takes 3 vertices and each further one adds a single vertex, so 4
      // triangles take 6.
      return n + 2;
  }
  // Reached for a number outside the enum; the switch has no default, so a compiler can warn about
  // an enumerator left out.
  return 0;
}

}  // namespace Gfx
