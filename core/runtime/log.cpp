// Log file writing and result-code texts.
#include "core/runtime/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// The log state is made on first use, so lines written while other globals are built or destroyed still work.
struct LogState {
  std::mutex lock;  // held around every whole line, so lines of concurrent threads never overwrite each other
  std::string path;
  long offset = 0;
};

LogState& Log() {
  static LogState* state = new LogState();  // never destroyed: threads may log during process exit
  return *state;
}

// The log was written in text mode on its first platform: every "\n" is stored as CR LF, and the wrap offsets
// count those bytes.
std::string ToFileLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const char kWrapBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

}  // namespace

void LogInit(const char* folder) {
  if (folder != nullptr && std::strncmp(folder, "__MEMORYMAX__", 13) == 0) return;
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  // An empty folder (no data folder could be found) would put the log at the file-system root and delete any
  // "logfile.txt" there; it turns logging off like a null one.
  if (folder == nullptr || folder[0] == 0) {
    log.path.clear();
    return;
  }
  if (!Platform::FolderExists(folder)) Platform::MakeFolder(folder);
  log.path = std::string(folder) + "/logfile.txt";
  Platform::RemoveFile(log.path.c_str());
  log.offset = 0;
}

void LogWrite(const str& message) {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.path.empty()) return;
  FILE* f = std::fopen(log.path.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(log.path.c_str(), "wb");
  if (f == nullptr) return;
  std::string line = ToFileLineEnds(Platform::LocalTimeText() + ": " + message.CStr() + "\n");
  if (log.offset > kLogWrapLimit) {
    std::fseek(f, kLogWrapRestart, SEEK_SET);
    log.offset = kLogWrapRestart;
    std::string banner = ToFileLineEnds(kWrapBanner);
    std::fwrite(banner.data(), 1, banner.size(), f);
  } else {
    std::fseek(f, log.offset, SEEK_SET);
  }
  std::fwrite(line.data(), 1, line.size(), f);
  long pos = std::ftell(f);
  if (pos >= 0) log.offset = pos;
  std::fflush(f);
  std::fclose(f);
}

str GetLogPath() {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return str(log.path.c_str());
}

namespace {

struct ResultText {
  uint32_t code;
  const char* name;
  const char* description;
};

// The codes the graphics device and the system calls around it report, with the numbers Direct3D 9 gave them.
const ResultText kResultTexts[] = {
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

}  // namespace

str DxErrorText(int32_t hr) {
  const uint32_t code = static_cast<uint32_t>(hr);
  for (const ResultText& t : kResultTexts) {
    if (t.code == code) return str(t.name) + str(": ") + str(t.description);
  }
  return str("Unknown: Unknown error code.");
}

int GetMemoryInUse() { return 0; }
int GetMaxMemoryUsed() { return 0; }

}  // namespace QB50
