#include "game/media/theora_library.h"

#include <cstring>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "platform/module_function.h"

namespace QB50 {

namespace {

void ClearInfo(th_info* info) { std::memset(info, 0, sizeof *info); }
void ClearComment(th_comment* comment) { std::memset(comment, 0, sizeof *comment); }
// A negative result is how the real function reports a header it cannot use, so the caller's
// ordinary error path handles a missing library.
int RefuseHeader(th_info*, th_comment*, th_setup_info**, ogg_packet*) { return TH_ENOTFORMAT; }
th_dec_ctx* RefuseDecoder(const th_info*, const th_setup_info*) { return nullptr; }
void FreeNoDecoder(th_dec_ctx*) {}
void FreeNoSetup(th_setup_info*) {}
int RefusePacket(th_dec_ctx*, const ogg_packet*, ogg_int64_t*) { return TH_EFAULT; }
int RefuseFrame(th_dec_ctx*, th_ycbcr_buffer) { return TH_EFAULT; }

// The entries follow the field order of TTheoraLibrary; a field added or moved there must be
// matched here.
constexpr TTheoraLibrary kStandIns = {ClearInfo,    ClearInfo,     ClearComment, ClearComment, RefuseHeader,
                                      RefuseDecoder, FreeNoDecoder, FreeNoSetup,  RefusePacket, RefuseFrame};

using Platform::FindModuleFunction;

TTheoraLibrary Load() {
  void* library = Platform::LoadModule("libtheoradec.so.1");
  if (!library) {
    LogWrite(StrPrintf("ERROR: the Theora decoder cannot be loaded: %s", Platform::LastModuleError().c_str()));
    return kStandIns;
  }
  TTheoraLibrary api{};
  const bool all = FindModuleFunction(library, "th_info_init", api.info_init) &&
                   FindModuleFunction(library, "th_info_clear", api.info_clear) &&
                   FindModuleFunction(library, "th_comment_init", api.comment_init) &&
                   FindModuleFunction(library, "th_comment_clear", api.comment_clear) &&
                   FindModuleFunction(library, "th_decode_headerin", api.decode_headerin) &&
                   FindModuleFunction(library, "th_decode_alloc", api.decode_alloc) &&
                   FindModuleFunction(library, "th_decode_free", api.decode_free) &&
                   FindModuleFunction(library, "th_setup_free", api.setup_free) &&
                   FindModuleFunction(library, "th_decode_packetin", api.decode_packetin) &&
                   FindModuleFunction(library, "th_decode_ycbcr_out", api.decode_ycbcr_out);
  if (!all) {
    LogWrite("ERROR: the Theora decoder library lacks a function the movie reader needs");
    return kStandIns;
  }
  return api;
}

}  // namespace

const TTheoraLibrary& Theora() {
  // A failed load is kept as well: it is not tried again, and the error is not logged again.
  static const TTheoraLibrary library = Load();
  return library;
}

}  // namespace QB50
