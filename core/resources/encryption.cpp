// Enciphering of stored values; the block cipher and the Base64 alphabet come from nettle, the
// key normalisation, padding and forms are the engine's own and fix the format of stored values.
#include "core/resources/encryption.h"

#include <nettle/base64.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/settings.h"

namespace QB50 {

namespace {

// Every stored value ever written is keyed with these, so they never change. They complete short
// keys only; they are not secrets and are never written to the log.
constexpr char kKeyFill[] = "QbPrefsVault";  // 12 characters of the Base64 alphabet
constexpr char kKeyTail[] = "Kx7";           // written over key characters 9 to 11
constexpr int kKeyLength = 12;
constexpr int kTailStart = 9;

// The value of the setting "encryption" that keys the cipher with the caller's text unchanged.
constexpr char kRawKeyMode[] = "alpoaiwo24";

constexpr int kBlock = BLOWFISH_BLOCK_SIZE;

int PaddedLength(int length) { return length + (kBlock - length % kBlock); }
int TextLength(int binaryLength) { return (binaryLength + 2) / 3 * 4 + 1; }

std::string NormalisedText(const std::string& key) {
  std::string text = key;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      text = kKeyFill;
      break;
    }
  }
  if (text.size() != kKeyLength) text = (text + kKeyFill).substr(0, kKeyLength);
  if (text.compare(kTailStart, 3, kKeyTail) != 0) text.replace(kTailStart, 3, kKeyTail);
  return text;
}

}  // namespace

void TBlowfish::SetKey(const uint8_t* key, size_t length) {
  // nettle answers 0 for a "weak" key (a repeated S-box entry) but keys the context all the same;
  // stored values must decipher with whatever key produced them, so the answer is not a failure.
  (void)blowfish_set_key(&ctx_, length, key);
}

void TBlowfish::EncryptBlocks(uint8_t* data, size_t length) const {
  blowfish_encrypt(&ctx_, length, data, data);
}

void TBlowfish::DecryptBlocks(uint8_t* data, size_t length) const {
  blowfish_decrypt(&ctx_, length, data, data);
}

void Base64Encode(const uint8_t* in, size_t length, char* out) {
  base64_encode_raw(out, length, in);
}

size_t Base64Decode(const char* in, size_t length, uint8_t* out) {
  size_t written = 0;
  for (size_t at = 0; at < length; at += 4) {
    size_t group = length - at < 4 ? length - at : 4;
    // Each group of four characters is three whole bytes, so groups decode on their own and a
    // damaged group ends the result without shifting what came before it.
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    size_t got = 0;
    if (!base64_decode_update(&ctx, &got, out + written, group, in + at)) break;
    written += got;
    if (group < 4) break;
  }
  return written;
}

str TEncryption::NormaliseKey(str keyText) {
  std::string key(keyText.CStr(), keyText.ByteLength());
  // The raw mode still never hands an empty key to the key schedule.
  if (GetSetting("encryption", "") == str(kRawKeyMode) && !key.empty()) return keyText;
  std::string text = NormalisedText(key);
  return str(text.data(), static_cast<int>(text.size()));
}

TEncryption::TEncryption(str keyText) : blowfish_(std::make_unique<TBlowfish>()) {
  str text = NormaliseKey(keyText);
  size_t length = static_cast<size_t>(text.ByteLength());
  // The buffer holds three bytes per started group even where "=" or a short group decodes to
  // fewer: the whole buffer is the key, as files keyed this way expect.
  std::vector<uint8_t> key((length + 3) / 4 * 3, 0);
  Base64Decode(text.CStr(), length, key.data());
  blowfish_->SetKey(key.data(), key.size());
}

TEncryption::~TEncryption() = default;

int TEncryption::GetLastLength() const { return blowfish_->lastLength; }

int TEncryption::EncryptBytes(const void* input, int inputLength, void* output, int outputCapacity,
                              bool textForm) {
  if (inputLength < 0 || input == nullptr) inputLength = 0;
  int cipherLength = PaddedLength(inputLength);
  int needed = textForm ? TextLength(cipherLength) : cipherLength;
  if (output == nullptr || outputCapacity < needed) return needed;

  std::vector<uint8_t> block(cipherLength);
  if (inputLength > 0) std::memcpy(block.data(), input, inputLength);
  // 1 to 8 bytes, each holding the count, so the length survives even for whole blocks.
  std::memset(block.data() + inputLength, cipherLength - inputLength, cipherLength - inputLength);
  blowfish_->EncryptBlocks(block.data(), block.size());

  if (textForm) {
    char* out = static_cast<char*>(output);
    Base64Encode(block.data(), block.size(), out);
    out[needed - 1] = '\0';
  } else {
    std::memcpy(output, block.data(), cipherLength);
  }
  blowfish_->lastLength = needed;
  return 0;
}

int TEncryption::DecryptBytes(const void* input, int inputLength, void* output, int outputCapacity,
                              bool textForm) {
  if (inputLength < 0 || input == nullptr) inputLength = 0;
  std::vector<uint8_t> block;
  if (textForm) {
    const char* text = static_cast<const char*>(input);
    size_t length = inputLength > 0 ? strnlen(text, inputLength) : 0;
    block.resize((length + 3) / 4 * 3);
    block.resize(Base64Decode(text, length, block.data()));
  } else {
    const uint8_t* bytes = static_cast<const uint8_t*>(input);
    block.assign(bytes, bytes + inputLength);
  }
  int length = static_cast<int>(block.size());
  // A damaged input may end inside a block; the missing bytes decipher as zeros.
  block.resize((length + kBlock - 1) / kBlock * kBlock, 0);
  blowfish_->DecryptBlocks(block.data(), block.size());

  int plainLength = 0;
  if (length > 0) {
    int pad = static_cast<int8_t>(block[length - 1]);
    plainLength = length - pad;
    if (plainLength < 0 || plainLength > length) plainLength = 0;
  }
  if (output == nullptr || outputCapacity < plainLength) return plainLength;
  if (plainLength > 0) std::memcpy(output, block.data(), plainLength);
  blowfish_->lastLength = plainLength;
  return 0;
}

str TEncryption::EncryptString(str text) {
  int length = text.ByteLength() + 1;  // the terminator is enciphered too
  int needed = EncryptBytes(text.CStr(), length, nullptr, 0, true);
  std::vector<char> out(needed);
  if (needed <= 1 || EncryptBytes(text.CStr(), length, out.data(), needed, true) != 0) return str();
  return str(out.data(), needed - 1);
}

str TEncryption::DecryptString(str textForm) {
  int length = textForm.ByteLength();
  int needed = DecryptBytes(textForm.CStr(), length, nullptr, 0, true);
  if (needed <= 0) return str();
  std::vector<char> out(needed + 1, '\0');
  if (DecryptBytes(textForm.CStr(), length, out.data(), needed, true) != 0) return str();
  return str(out.data(), static_cast<int>(strnlen(out.data(), needed)));
}

}  // namespace QB50
