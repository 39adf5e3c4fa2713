// Character classes the predicate language shares between its parts.  The
// language is ASCII whatever the locale, so none of <cctype> applies.
#pragma once

// What separates tokens, and what must follow a user operator's token.
inline bool zqrIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
