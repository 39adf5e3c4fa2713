// A user operator set whose tokens come from the input, then a predicate
// that may use them: registration (refused tokens included), the lexer's
// matching of user tokens against built-in ones and names, evaluation, the
// key and the destruction of the set.
//
// Input: the tokens on the first line, separated by blanks, each bound to
// one of three functions in turn; the rest is the predicate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fixture.h"
#include "qr/useroperators.h"
#include "qr/zqrSetup.h"

namespace {

bool anything(const void*, const void*, int32_t, int32_t) { return true; }
bool nothing(const void*, const void*, int32_t, int32_t) { return false; }
// Reads both sides as the fixture stores them, so that the value pointers
// the relation hands over must be valid.
bool sameFirstByte(const void* left, const void* right, int32_t, int32_t) {
  return left && right &&
         *static_cast<const unsigned char*>(left) == *static_cast<const unsigned char*>(right);
}

constexpr zqrUserOperatorFunction functions[] = {anything, nothing, sameFirstByte};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::quietKernel();
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos) return 0;
  const std::string tokens(input.substr(0, lineEnd));
  const std::string predicate(input.substr(lineEnd + 1));

  zqrUserOperatorSet operators;
  size_t registered = 0;
  for (size_t at = 0; at < tokens.size();) {
    const size_t end = std::min(tokens.find(' ', at), tokens.size());
    if (end > at) {
      const std::string token = tokens.substr(at, end - at);
      operators.registerOperator(token.c_str(), functions[registered++ % 3]);
    }
    at = end + 1;
  }

  zqrQueryForQR query;
  if (!query.setup(predicate.c_str(), fixture.item, &operators)) return 0;
  for (zpiHandle<zzObj> object : fixture.objects) {
    int status = 0;
    (void)query.evaluate(object, &status);
  }
  (void)query.buildLookupKey(fixture.objects.front(), fixture.item);
  return 0;
}
