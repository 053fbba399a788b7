// SHA-256 against the published test vectors, fed whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/common/sha256.h"

namespace {

TEST(Sha256, KnownDigests) {
  struct {
    const char* name;
    std::string in;
    const char* digest;
  } rows[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    Sha256 whole;
    whole.Update(row.in.data(), row.in.size());
    EXPECT_EQ(whole.HexDigest(), row.digest) << row.name;
    // The same bytes fed in uneven pieces.
    Sha256 pieces;
    // Piece sizes run 1, 4, 13, 40, 24, 73, 26 and so on, always between 1 and 97, so pieces end
    // at varying places inside and across SHA-256's 64-byte blocks; min trims the last piece, and
    // the empty row feeds nothing at all.
    for (size_t at = 0, step = 1; at < row.in.size(); at += step, step = step * 3 % 97 + 1)
      pieces.Update(row.in.data() + at, std::min(step, row.in.size() - at));
    // The same digest both ways shows that buffering between Update calls neither loses nor
    // repeats a byte.
    EXPECT_EQ(pieces.HexDigest(), row.digest) << row.name << " in pieces";
  }
}

}  // namespace
