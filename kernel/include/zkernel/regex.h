// Regular expressions with the POSIX regcomp/regexec/regfree interface and
// POSIX extended semantics (leftmost-longest, a byte is a character), matched
// in time linear in the text.
//
// zz_regcomp takes ZZ_REG_EXTENDED, optionally with ZZ_REG_ICASE (which folds
// ASCII letters only); other flags are refused.  Bracket expressions know the
// twelve POSIX classes and "[.c.]" / "[=c=]" for a single character c.  It
// refuses back-references and a backslash before a letter or digit
// (ZZ_REG_BADPAT), and patterns beyond the matcher's limits in zkernel/limits.h:
// repetition counts past 1000, alone or multiplied by nesting, counts too long
// to read, programs past the size limit (ZZ_REG_ESIZE).
// zz_regexec ignores eflags and fills match[0] with the leftmost-longest match
// (further records and every record on failure are set to -1).
// zz_regmatchwhole answers whether the pattern matches all of a text, in one
// pass over it: the form to use when only a whole-text match counts.
// Matching time is linear in the text; per byte it grows at most with the
// size of the compiled program, which the size limit bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zkernel/export.h"

enum : int {
  ZZ_REG_EXTENDED = 1,
  ZZ_REG_ICASE = 2,
};
enum : int {
  ZZ_REG_NOMATCH = 1,
  ZZ_REG_BADPAT = 2,
  ZZ_REG_ESPACE = 12,  // a text too long for 32-bit offsets
  ZZ_REG_ESIZE = 15,   // a well-formed pattern beyond the matcher's limits
};

// The compiled expression; zz_regcomp fills it, zz_regfree empties it.  Where
// the platform has a POSIX regex header, its regex_t is used as the storage:
// two different types of that name could not meet in one translation unit
// (test frameworks include that header).  The kernel keeps its own engine in
// the first pointer-sized bytes and the number of groups in re_nsub; nothing
// of the platform's matcher is used.  A value-initialised regex_t is empty.
#if __has_include(<regex.h>)
#include <regex.h>
#else
struct regex_t {
  void* engine;
  size_t re_nsub;
};
#endif

// One match: start and end byte offsets, -1 when unset.
struct zz_regmatch_t {
  int32_t rm_so;
  int32_t rm_eo;
};

extern "C" {
ZK_EXPORT int zz_regcomp(regex_t* re, const char* pattern, int flags);
ZK_EXPORT int zz_regexec(const regex_t* re, const char* text, size_t nmatch, zz_regmatch_t* match,
                         int eflags);
// 0 when re matches all of text[0, length), else ZZ_REG_NOMATCH; the text
// may hold NUL bytes.
ZK_EXPORT int zz_regmatchwhole(const regex_t* re, const char* text, size_t length);
// The literal text every whole-text match begins with ("" when none), and
// whether it is compared ignoring ASCII case; zz_regmatchwhole tests it
// first.  Valid while re is compiled.
ZK_EXPORT const char* zz_regprefix(const regex_t* re, size_t* length, int* foldsCase);
ZK_EXPORT void zz_regfree(regex_t* re);
}
