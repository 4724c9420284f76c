// The pieces of the run record's lines: SHA-256 digests of names, JSON
// strings of DOS and host bytes, and a record file that is never written
// over an existing file or through a link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process/json_text.h"
#include "platform/process/record_file.h"
#include "platform/process/sha256_digest.h"
#include "support/temp_dir.h"

namespace nv {
namespace {

TEST(NameDigest, Sha256OfTheStandardVectors) {
  struct Vector {
    std::string input;
    const char* digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.input.substr(0, 20));
    EXPECT_EQ(Sha256Hex(v.input), v.digest);
  }
}

// RFC 4231, test cases 1, 2 and 6 (a key longer than a block).
TEST(NameDigest, HmacSha256OfTheStandardVectors) {
  struct Vector {
    std::string key, input;
    const char* digest;
  };
  const Vector vectors[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(HmacSha256Hex(v.key, v.input), v.digest);
  }
}

// A digest read on the way is that of the bytes so far, and adding goes on.
TEST(NameDigest, AStreamIsReadableAtEveryPoint) {
  Sha256Stream stream;
  EXPECT_EQ(stream.Hex(), Sha256Hex(""));
  stream.Add("ab");
  EXPECT_EQ(stream.Hex(), Sha256Hex("ab"));
  stream.Add("c");
  EXPECT_EQ(stream.Hex(), Sha256Hex("abc"));
}

TEST(JsonText, StringsAreValidUtf8WithEveryControlEscaped) {
  struct Case {
    std::string text;
    TextBytes bytes;
    std::string json;
  };
  const Case cases[] = {
      {"C:\\TEMP\\A.TXT", TextBytes::kDos, "\"C:\\\\TEMP\\\\A.TXT\""},
      {"say \"hi\"", TextBytes::kHost, "\"say \\\"hi\\\"\""},
      {"a\nb\r\x1b]0;x\x07\x7f", TextBytes::kHost, "\"a\\nb\\r\\u001b]0;x\\u0007\\u007f\""},
      // CP437 0x81 is u-umlaut, 0xE1 the German sharp s.
      {"M\x81LL\xE1.TXT", TextBytes::kDos, "\"M\xC3\xBCLL\xC3\x9F.TXT\""},
      // UTF-8 stays as it is; a byte that is not UTF-8 becomes U+FFFD, as
      // do an overlong form and a surrogate.
      {"caf\xC3\xA9", TextBytes::kHost, "\"caf\xC3\xA9\""},
      {"x\xFFy", TextBytes::kHost, "\"x\xEF\xBF\xBDy\""},
      {"\xC0\xAF", TextBytes::kHost, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", TextBytes::kHost, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x82", TextBytes::kHost, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.text, c.bytes);
    EXPECT_EQ(out, c.json) << c.text;
  }
  EXPECT_EQ(JsonObject().Text("a", "b").Number("n", -5).Bool("t", true).Null("z").Done(),
            "{\"a\":\"b\",\"n\":-5,\"t\":true,\"z\":null}");
}

TEST(RecordFile, IsCreatedNewAndNeverWrittenOverNorThroughALink) {
  test::TempDir dir;
  dir.WriteFile("OLD.JSONL", "an earlier record\n");
  dir.WriteFile("TARGET", "keep");
  ASSERT_EQ(::symlink((dir / "TARGET").c_str(), (dir / "LINK").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "NOWHERE").c_str(), (dir / "DANGLING").c_str()), 0);
  for (const char* name : {"OLD.JSONL", "LINK", "DANGLING"}) {
    RecordFile file;
    std::string error;
    EXPECT_FALSE(file.Create(dir / name, error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  EXPECT_EQ(dir.ReadFile("OLD.JSONL"), "an earlier record\n");
  EXPECT_EQ(dir.ReadFile("TARGET"), "keep");
  EXPECT_FALSE(dir.Exists("NOWHERE"));

  RecordFile file;
  std::string error;
  ASSERT_TRUE(file.Create(dir / "NEW.JSONL", error)) << error;
  EXPECT_EQ(file.WriteLine("{\"a\":1}"), 0);
  EXPECT_EQ(file.WriteLine("{\"b\":2}"), 0);
  EXPECT_EQ(dir.ReadFile("NEW.JSONL"), "{\"a\":1}\n{\"b\":2}\n");
}

}  // namespace
}  // namespace nv
