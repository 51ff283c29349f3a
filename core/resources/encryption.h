// Enciphering of stored values: Blowfish in ECB mode with block padding, in a binary form and a
// Base64 text form, keyed once per object from a normalised key text.
#pragma once

#include <nettle/blowfish.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/runtime/str.h"

namespace QB50 {

// The Blowfish state of one key, plus the length of the last output its owner produced.
class TBlowfish {
 public:
  // Any length of at least one byte; the bytes are taken cyclically as the published schedule does.
  void SetKey(const uint8_t* key, size_t length);
  // Whole 8-byte blocks in place; blocks are two big-endian 32-bit halves.
  void EncryptBlocks(uint8_t* data, size_t length) const;
  void DecryptBlocks(uint8_t* data, size_t length) const;

  int lastLength = 0;

 private:
  blowfish_ctx ctx_{};
};

class TEncryption {
 public:
  explicit TEncryption(str keyText);
  virtual ~TEncryption();
  TEncryption(const TEncryption&) = delete;
  TEncryption& operator=(const TEncryption&) = delete;

  // Both answer 0 when the result fitted in `output` (its length is then the last length); else,
  // and always for a null output, the size needed (the text form counts its NUL).
  int EncryptBytes(const void* input, int inputLength, void* output, int outputCapacity, bool textForm);
  int DecryptBytes(const void* input, int inputLength, void* output, int outputCapacity, bool textForm);
  int GetLastLength() const;

  // Text form of the text with its NUL, and back (up to the first NUL); empty when nothing comes out.
  str EncryptString(str text);
  str DecryptString(str textForm);

  // The key text the cipher is keyed from: 12 characters ending in the fixed tail, unless the
  // setting "encryption" asks for the caller's text as it is.
  static str NormaliseKey(str keyText);

 private:
  std::unique_ptr<TBlowfish> blowfish_;
};

// Standard Base64 ("=" padding, no line breaks) without a terminator; out holds 4 per started 3.
void Base64Encode(const uint8_t* in, size_t length, char* out);
// Decodes group by group and stops at the first group that is not Base64; a short last group
// (no "=") gives the bytes its characters complete. Answers the number of bytes written;
// out must hold 3 bytes per started group of 4 characters.
size_t Base64Decode(const char* in, size_t length, uint8_t* out);

}  // namespace QB50
