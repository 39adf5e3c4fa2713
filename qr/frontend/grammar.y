/* The predicate grammar.  Token numbers are the lexer's codes (lexer.h), and
   the %code block checks each pair; the actions build the tree through
   treebuilder.h. */

%require "3.8"
%define api.pure full
%define parse.error simple

%code requires {
#include <cstdint>

#include "qr/frontend/treebuilder.h"
#include "qr/useroperators.h"

// The value stack is copied with memcpy when it moves to the heap.
#define YYSTYPE_IS_TRIVIAL 1
}

%code {
#include "qr/frontend/lexer.h"
#include "qr/frontend/parser.h"
#include "qr/limits.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/truth.h"

#define YYINITDEPTH zqrParserInitialDepth
#define YYMAXDEPTH zqrParserMaxDepth

namespace {

int yylex(YYSTYPE* value);
void yyerror(const char* message);

}  // namespace

// The lexer's codes are the grammar's token numbers; a pair that came apart
// would mis-parse silently.
constexpr bool sameCode(int grammar, zqrToken lexer) { return grammar == static_cast<int>(lexer); }
static_assert(sameCode(YYEOF, zqrTokenEnd));
static_assert(sameCode(MINUS, zqrTokenMinus));
static_assert(sameCode(PLUS, zqrTokenPlus));
static_assert(sameCode(MODULUS, zqrTokenModulus));
static_assert(sameCode(DIVIDE, zqrTokenDivide));
static_assert(sameCode(MULTIPLY, zqrTokenMultiply));
static_assert(sameCode(RIGHTSHIFT, zqrTokenRightShift));
static_assert(sameCode(LEFTSHIFT, zqrTokenLeftShift));
static_assert(sameCode(NOT, zqrTokenNot));
static_assert(sameCode(OR, zqrTokenOr));
static_assert(sameCode(AND, zqrTokenAnd));
static_assert(sameCode(LEXERROR, zqrTokenLexError));
static_assert(sameCode(OPEN, zqrTokenOpen));
static_assert(sameCode(CLOSE, zqrTokenClose));
static_assert(sameCode(LESS, zqrTokenLess));
static_assert(sameCode(GREATER, zqrTokenGreater));
static_assert(sameCode(NOTEQUAL, zqrTokenNotEqual));
static_assert(sameCode(EQUAL, zqrTokenEqual));
static_assert(sameCode(GREATEREQUAL, zqrTokenGreaterEqual));
static_assert(sameCode(LESSEQUAL, zqrTokenLessEqual));
static_assert(sameCode(INTEGER, zqrTokenInteger));
static_assert(sameCode(FLOAT, zqrTokenFloat));
static_assert(sameCode(NAME, zqrTokenName));
static_assert(sameCode(USEROP, zqrTokenUserOp));
static_assert(sameCode(STRING, zqrTokenString));
static_assert(sameCode(MATCHNOCASE, zqrTokenMatchNoCase));
static_assert(sameCode(MATCH, zqrTokenMatch));
static_assert(sameCode(NOTMATCHNOCASE, zqrTokenNotMatchNoCase));
static_assert(sameCode(NOTMATCH, zqrTokenNotMatch));
}

%union {
  zqrIntegerToken integer;              /* INTEGER */
  double floating;                      /* FLOAT */
  const char* text;                     /* NAME, STRING: tokenText */
  zqrUserOperatorFunction userFunction; /* USEROP */
  zqrBuiltValue built;                  /* condition, comparison, value */
}

%token MINUS 258 PLUS 259 MODULUS 260 DIVIDE 261 MULTIPLY 262
%token RIGHTSHIFT 263 LEFTSHIFT 264 NOT 265 OR 266 AND 267
%token LEXERROR 268 OPEN 269 CLOSE 270
%token LESS 273 GREATER 274 NOTEQUAL 276 EQUAL 281 GREATEREQUAL 282 LESSEQUAL 283
%token <integer> INTEGER 285
%token <floating> FLOAT 286
%token <text> NAME 287
%token <userFunction> USEROP 288
%token <text> STRING 289
%token MATCHNOCASE 290 MATCH 291 NOTMATCHNOCASE 292 NOTMATCH 293

/* Loosest first.  "!" negates all up to the enclosing parenthesis or the
   end, and the shifts bind tighter than multiplication.  The comparison
   operators sit between AND and PLUS, but need no level: a comparison is
   never an operand of a value or of another comparison, so the rules alone
   place them. */
%precedence NOT
%left OR
%left AND
%left PLUS MINUS
%left MULTIPLY DIVIDE MODULUS
%left LEFTSHIFT RIGHTSHIFT

%type <built> condition comparison value
/* The parser owns the nodes on its stack until it returns; the root leaves
   it through the start rule. */
%destructor { delete $$.node; } <built>

%start predicate

%%

predicate
  : condition { zqrAcceptRoot($1); }
  ;

condition
  : comparison
  | OPEN condition CLOSE { $$ = $2; }
  | condition AND condition { $$ = zqrBuildLogical(zqrLogicalAndOp::instance, $1, $3); }
  | condition OR condition { $$ = zqrBuildLogical(zqrLogicalOrOp::instance, $1, $3); }
  | NOT condition { $$ = zqrBuildNot($2); }
  ;

comparison
  : value USEROP value { $$ = zqrBuildUserRelation($2, $1, $3); }
  | value EQUAL value { $$ = zqrBuildComparison(zqrEqualOp::instance, $1, $3); }
  | value LESS value { $$ = zqrBuildComparison(zqrLessThanOp::instance, $1, $3); }
  | value LESSEQUAL value { $$ = zqrBuildComparison(zqrLessThanEqualOp::instance, $1, $3); }
  | value GREATER value { $$ = zqrBuildComparison(zqrGreaterThanOp::instance, $1, $3); }
  | value GREATEREQUAL value { $$ = zqrBuildComparison(zqrGreaterThanEqualOp::instance, $1, $3); }
  | value NOTEQUAL value { $$ = zqrBuildComparison(zqrNotEqualOp::instance, $1, $3); }
  | value MATCH value { $$ = zqrBuildMatch(zqrRECompareOp::instance, $1, $3); }
  | value MATCHNOCASE value {
      $$ = zqrBuildCaseFoldingComparison(zqrRECompareNoCaseOp::instance, $1, $3);
    }
  | value NOTMATCH value { $$ = zqrBuildMatch(zqrRENotCompareOp::instance, $1, $3); }
  | value NOTMATCHNOCASE value {
      $$ = zqrBuildCaseFoldingComparison(zqrRENotCompareNoCaseOp::instance, $1, $3);
    }
  ;

value
  : OPEN value CLOSE { $$ = $2; }
  | STRING { $$ = zqrBuildStringLiteral($1); }
  | MINUS INTEGER { $$ = zqrBuildNegatedIntegerLiteral($2); }
  | INTEGER { $$ = zqrBuildIntegerLiteral($1); }
  | MINUS FLOAT { $$ = zqrBuildFloatLiteral($2 * -1.0); }
  | FLOAT { $$ = zqrBuildFloatLiteral($1); }
  | NAME { $$ = zqrBuildField($1); }
  | value PLUS value { $$ = zqrBuildArithmetic(zqrAddOp::instance, $1, $3); }
  | value MINUS value { $$ = zqrBuildArithmetic(zqrSubtractOp::instance, $1, $3); }
  | value DIVIDE value { $$ = zqrBuildArithmetic(zqrDivideOp::instance, $1, $3); }
  | value MULTIPLY value { $$ = zqrBuildArithmetic(zqrMultiplyOp::instance, $1, $3); }
  | value MODULUS value {
      $$ = zqrBuildIntegerArithmetic(zqrModulusOp::instance,
                                     "arguments to '%' must be integer values.", $1, $3);
    }
  | value LEFTSHIFT value {
      $$ = zqrBuildIntegerArithmetic(zqrLeftShiftOp::instance,
                                     "arguments to '<<' must be integer values.", $1, $3);
    }
  | value RIGHTSHIFT value {
      $$ = zqrBuildIntegerArithmetic(zqrRightShiftOp::instance,
                                     "arguments to '>>' must be integer values.", $1, $3);
    }
  ;

%%

namespace {

int yylex(YYSTYPE* value) {
  // Once an exception is kept, a token no rule takes stops the parse.
  if (zqrPendingException::isSet()) return LEXERROR;
  int token = LEXERROR;
  try {
    token = nextToken();
  } catch (...) {
    zqrPendingException::keep();
    return LEXERROR;
  }
  switch (token) {
    case INTEGER:
      value->integer = {tokenValue.integer, tokenIsCharacter};
      break;
    case FLOAT:
      value->floating = tokenValue.floating;
      break;
    case NAME:
    case STRING:
      value->text = tokenValue.text;
      break;
    case USEROP:
      // Kept with the token: matchedUserFunction changes with the next one.
      value->userFunction = matchedUserFunction;
      break;
    default:
      break;
  }
  return token;
}

void yyerror(const char* message) {
  // A parse stopped by an exception reports nothing of its own.
  if (zqrPendingException::isSet()) return;
  try {
    reportQueryError(message);
  } catch (...) {
    zqrPendingException::keep();
  }
}

}  // namespace

int parsePredicate() {
  parseAcceptedRoot = nullptr;
  const int result = yyparse();
  // The start rule can hand over its root before the parser finds text left
  // after it, so a refused parse may hold one too.
  parseResult = result == 0 && !zqrPendingException::isSet() ? parseAcceptedRoot : nullptr;
  if (parseResult != parseAcceptedRoot) delete parseAcceptedRoot;
  parseAcceptedRoot = nullptr;
  zqrPendingException::rethrow();
  return result;
}
