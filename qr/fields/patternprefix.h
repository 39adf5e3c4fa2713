// The literal prefix of a regular expression and the upper bound of the
// texts that begin with it, for the prefix range of a pattern comparison.
#pragma once

// Whether the collation in force orders texts by their bytes; prefix ranges
// hold only then.
bool collationOrdersBytes();
// Cuts a pattern, in place, to a prefix that every text it matches begins
// with.  True when the whole pattern is literal (its text, maybe empty, is the
// prefix) or a non-empty prefix remains; false when nothing is left.
bool extractLiteralPrefix(char* text);
// Turns a prefix, in place, into the least text that collates above every
// text beginning with it; false when there is none within the bytes tried
// (zqrHighestRaisedByte), and the range then has no upper bound.
bool raisePrefixToUpperBound(char* text);
