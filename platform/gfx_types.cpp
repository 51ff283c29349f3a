// Helpers over the graphics-device value types: result names, format and vertex sizes.
#include "platform/gfx_types.h"

namespace Gfx {

namespace {
struct ResultInfo {
  Result code;
  const char* name;
  const char* description;
};
constexpr ResultInfo kResults[] = {
    {D3D_OK, "S_OK", "The function completed successfully"},
    {S_FALSE, "S_FALSE", "Call successful, but the data is not ready"},
    {E_FAIL, "E_FAIL", "Undetermined error"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Ran out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "An invalid parameter was passed to the returning function"},
    {E_NOTIMPL, "E_NOTIMPL", "Not implemented"},
    {D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN", "The format cannot generate mipmaps automatically"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION",
     "The device does not support a specified texture-blending operation for color values"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER",
     "The device does not support the specified texture filter"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR", "Internal driver error"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY", "Direct3D does not have enough display memory"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING", "The previous operation has not finished"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND", "The requested item was not found"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA", "There is more data available than the specified buffer can hold"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST", "The device has been lost but cannot be reset at this time"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET", "The device has been lost but can be reset at this time"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE", "This device does not support the queried technique"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE", "The requested device type is not valid"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL", "Invalid call"},
};
}  // namespace

const char* ResultName(Result r) {
  for (const auto& i : kResults)
    if (i.code == r) return i.name;
  return "Unknown";
}

const char* ResultDescription(Result r) {
  for (const auto& i : kResults)
    if (i.code == r) return i.description;
  return "Unknown error";
}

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
    default:
      return 0;
  }
}

uint32_t FvfStride(uint32_t fvf) {
  uint32_t size = 0;
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
      size = 12;
      break;
    case FVF_XYZRHW:
      size = 16;
      break;
    default:
      return 0;
  }
  if (fvf & FVF_NORMAL) size += 12;
  if (fvf & FVF_PSIZE) size += 4;
  if (fvf & FVF_DIFFUSE) size += 4;
  if (fvf & FVF_SPECULAR) size += 4;
  // Only two-component texture coordinates are taken (the default of every FVF set).
  if (fvf & 0xFFFF0000u) return 0;
  size += 8 * ((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
  return size;
}

uint32_t VerticesForPrimitives(PrimitiveType type, uint32_t n) {
  if (n == 0) return 0;
  switch (type) {
    case PT_POINTLIST:
      return n;
    case PT_LINELIST:
      return n * 2;
    case PT_LINESTRIP:
      return n + 1;
    case PT_TRIANGLELIST:
      return n * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN:
      return n + 2;
  }
  return 0;
}

}  // namespace Gfx
