// Blowfish against the published vectors, Base64 against RFC 4648, and the padding, forms and key
// normalisation that fix the format of stored values.
#include "core/resources/encryption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/settings.h"

namespace QB50 {
namespace {

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) bytes.push_back(std::stoi(std::string(text + i, 2), nullptr, 16));
  return bytes;
}

// Restores the raw-key switch whatever a test does with it.
class EncryptionTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSetting("encryption", ""); }
};

TEST(BlowfishTest, PublishedEcbVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
  };
  for (const Case& c : cases) {
    TBlowfish fish;
    std::vector<uint8_t> key = Hex(c.key), block = Hex(c.plain);
    fish.SetKey(key.data(), key.size());
    fish.EncryptBlocks(block.data(), block.size());
    EXPECT_EQ(block, Hex(c.cipher)) << c.key;
    fish.DecryptBlocks(block.data(), block.size());
    EXPECT_EQ(block, Hex(c.plain)) << c.key;
  }
}

TEST(Base64Test, Rfc4648Vectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    size_t n = std::strlen(c[0]);
    std::string text((n + 2) / 3 * 4, '\0');
    Base64Encode(reinterpret_cast<const uint8_t*>(c[0]), n, text.data());
    EXPECT_EQ(text, c[1]);
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    bytes.resize(Base64Decode(c[1], text.size(), bytes.data()));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c[0]);
  }
  // Damage ends the result at the group it is in.
  uint8_t out[9];
  EXPECT_EQ(Base64Decode("Zm9vY!Fy", 8, out), 3u);
}

TEST_F(EncryptionTest, PaddingAlwaysAddsOneToEightBytes) {
  TEncryption cipher("Somekey");
  // The cipher's own key, rebuilt from the normalised text, shows the padding under the blocks.
  str keyText = TEncryption::NormaliseKey("Somekey");
  uint8_t key[9];
  ASSERT_EQ(Base64Decode(keyText.CStr(), keyText.ByteLength(), key), 9u);
  TBlowfish raw;
  raw.SetKey(key, sizeof key);

  for (int length : {0, 1, 7, 8, 9, 16}) {
    std::vector<uint8_t> plain(length, 0x41), out(32);
    int expected = (length / 8 + 1) * 8;
    EXPECT_EQ(cipher.EncryptBytes(plain.data(), length, nullptr, 0, false), expected);
    EXPECT_EQ(cipher.EncryptBytes(plain.data(), length, out.data(), expected - 1, false), expected);
    ASSERT_EQ(cipher.EncryptBytes(plain.data(), length, out.data(), 32, false), 0);
    EXPECT_EQ(cipher.GetLastLength(), expected);

    std::vector<uint8_t> block(out.begin(), out.begin() + expected);
    raw.DecryptBlocks(block.data(), block.size());
    for (int i = length; i < expected; ++i) EXPECT_EQ(block[i], expected - length) << length;

    std::vector<uint8_t> back(32, 0xEE);
    ASSERT_EQ(cipher.DecryptBytes(out.data(), expected, back.data(), 32, false), 0);
    EXPECT_EQ(cipher.GetLastLength(), length);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
  }
}

TEST_F(EncryptionTest, TextFormSizesAndRoundTrip) {
  TEncryption cipher("Otherkey");
  // "abc" with its NUL: one block, 12 Base64 characters and a NUL.
  EXPECT_EQ(cipher.EncryptBytes("abc", 4, nullptr, 0, true), 13);
  char text[13];
  EXPECT_EQ(cipher.EncryptBytes("abc", 4, text, 12, true), 13);
  ASSERT_EQ(cipher.EncryptBytes("abc", 4, text, 13, true), 0);
  EXPECT_EQ(cipher.GetLastLength(), 13);
  EXPECT_EQ(std::strlen(text), 12u);

  char plain[8];
  EXPECT_EQ(cipher.DecryptBytes(text, 13, nullptr, 0, true), 4);
  ASSERT_EQ(cipher.DecryptBytes(text, 13, plain, 8, true), 0);
  EXPECT_STREQ(plain, "abc");

  for (const char* s : {"", "x", "unknown", "exactly8", "a longer text with spaces, 40 bytes long"}) {
    str enciphered = cipher.EncryptString(s);
    EXPECT_EQ(enciphered.ByteLength() % 4, 0);
    EXPECT_TRUE(enciphered.HasText());
    EXPECT_EQ(cipher.DecryptString(enciphered), str(s));
  }
}

TEST_F(EncryptionTest, StoredFormatIsFixed) {
  // Values already on players' disks must keep deciphering: this pins key normalisation,
  // the built-in key constants, padding and the text form together.
  TEncryption cipher("Quaybridge");
  str enciphered = cipher.EncryptString("unknown");
  EXPECT_STREQ(enciphered.CStr(), "DrwMb59NwSJCJ4r1uBc1Aw==");
}

TEST_F(EncryptionTest, DamagedInputNeverOverruns) {
  TEncryption cipher("Somekey");
  uint8_t out[64];
  // Lengths that are not whole blocks are completed with zeros; any padding count is tolerated.
  for (int length : {1, 5, 8, 13, 24}) {
    std::vector<uint8_t> junk(length);
    for (int i = 0; i < length; ++i) junk[i] = static_cast<uint8_t>(i * 37 + 0x90);
    int needed = cipher.DecryptBytes(junk.data(), length, nullptr, 0, false);
    EXPECT_GE(needed, 0);
    EXPECT_LE(needed, length);
    EXPECT_EQ(cipher.DecryptBytes(junk.data(), length, out, sizeof out, false), 0);
  }
  EXPECT_EQ(cipher.DecryptString("not base64 at all!"), str());
  EXPECT_EQ(cipher.DecryptBytes(nullptr, 0, out, 8, true), 0);
  EXPECT_EQ(cipher.GetLastLength(), 0);
  // A missing input enciphers as no bytes at all.
  EXPECT_EQ(cipher.EncryptBytes(nullptr, 5, out, sizeof out, false), 0);
  EXPECT_EQ(cipher.GetLastLength(), 8);
}

TEST_F(EncryptionTest, KeyNormalisation) {
  str empty = TEncryption::NormaliseKey("");
  ASSERT_EQ(empty.ByteLength(), 12);
  str tail = empty.Substr(9);

  str five = TEncryption::NormaliseKey("abcde");
  EXPECT_EQ(five, str("abcde") + empty.Substr(0, 4) + tail);
  EXPECT_EQ(TEncryption::NormaliseKey("abcdefghijklmnop"), str("abcdefghi") + tail);
  EXPECT_EQ(TEncryption::NormaliseKey("ab\xC3\xA9"), empty);  // non-ASCII: the fill string alone

  // Only the first nine characters of a key matter.
  TEncryption a("abcdefghiXYZ"), b("abcdefghiQQ");
  EXPECT_EQ(a.EncryptString("value"), b.EncryptString("value"));

  SetSetting("encryption", "alpoaiwo24");
  EXPECT_EQ(TEncryption::NormaliseKey("abcde"), str("abcde"));
  EXPECT_EQ(TEncryption::NormaliseKey(""), empty);  // an empty key never reaches the key schedule
  TEncryption c("abcdefghiXYZ"), d("abcdefghiQQ");
  EXPECT_NE(c.EncryptString("value"), d.EncryptString("value"));
  TEncryption odd("abcde");  // a key that is not whole groups still keys and round-trips
  EXPECT_EQ(odd.DecryptString(odd.EncryptString("value")), str("value"));
}

}  // namespace
}  // namespace QB50
