// Every fixed size and count of the plug-in, each with why it is that number
// and what a caller sees past it.  The code uses these names only, so that a
// limit is changed in one place and its consequences are read in one place.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the lexer's text buffers, the terminator included: tokenText
// holds a name or string literal, numberText the characters of a number.
// Predicates are short, and fixed buffers keep the lexer free of
// allocation.  Past it: a string literal of 1024 or more characters is
// "string literal incorrectly terminated", a number of 1024 or more
// characters is "integer literal out of range", and a name stops after
// 1022 characters (room for a "->" that completes it), so the rest reads
// as a second token and the text is a syntax error.
inline constexpr int zqrTokenTextSize = 1024;

// The deepest tree a predicate may build, in nodes from the root to a leaf
// (conversions inserted around operands count; parentheses build none).
// Evaluation, printing and destruction recurse over the tree, so its depth
// must stay well within what a thread's stack can take.  Past it:
// "expression nested too deeply", and the parse fails.
inline constexpr int32_t zqrMaxTreeDepth = 1000;

// Entries of the parser's state and value stacks.  They start in the
// parser's own frame, so that ordinary predicates parse without a heap
// block, and double on the heap up to the maximum, which bounds the memory
// a hostile text (thousands of "(" or "!") can take.  Past the maximum, or
// when the heap block cannot be had: "memory exhausted", and the parse
// returns 2.
inline constexpr int zqrParserInitialDepth = 200;
inline constexpr int zqrParserMaxDepth = 10000;

// Bytes of the blocks a query's tree nodes are cut from (qr/nodearena.h):
// the first block holds the tree of a predicate of about twenty operands
// and operators, so that such a parse takes one block; later blocks double
// up to the most, so that a long predicate takes a few dozen blocks and no
// block is much larger than what it holds.  A node larger than a block gets
// one of its own.  Past them: nothing a caller sees.
inline constexpr size_t zqrNodeBlockFirstBytes = 4096;
inline constexpr size_t zqrNodeBlockMostBytes = 65536;

// Operators one user operator set can hold: matching walks the set with a
// 16-bit index.  Past it: registerOperator answers 0 and the set is
// unchanged.
inline constexpr uint32_t zqrMaxUserOperators = 65535;

// Bytes of one formatted error text, "Query Processor: <message> (at
// character <n>)".  Every message is a fixed text well below it, so nothing
// is ever cut; a longer message would be cut at this size, never overrun.
inline constexpr int zqrErrorTextSize = 2160;

// The fields a lookup key makes room for when it is made.  It is a capacity
// hint, not a bound: a predicate with more indexable comparisons grows the
// key.  The kernel and callers rely on it as it stands.
inline constexpr int zqrLookupKeyExpectedFields = 20;

// The highest byte tried when a character of a pattern's literal prefix is
// raised to form the prefix range's upper bound (the kernel and callers
// rely on it as it stands).  A prefix none of whose characters can be
// raised within it keeps only its lower bound: a wider range, never a wrong
// answer, since every candidate is still tested against the predicate.
inline constexpr int zqrHighestRaisedByte = 254;

// Objects of one batch of a batch program.  Its columns are a few
// kilobytes each at this size, so that a whole program's stay in the first
// cache levels, while the per-batch work (a virtual call per node) is
// spread over enough objects to vanish.  A program whose columns would
// pass their budget runs smaller batches; the answers never depend on it.
inline constexpr uint32_t zqrLargestBatch = 1024;

// Bytes of batch-program columns a thread keeps for its next program after
// one is released (qr/batch/columns.h): a program of some forty nodes at
// zqrLargestBatch, so that a thread's next query takes its columns from
// memory already faulted in.  Past it: columns go back to the heap, and the
// next program takes fresh ones; the answers never depend on it.
inline constexpr size_t zqrKeptColumnBytes = size_t{1} << 20;
