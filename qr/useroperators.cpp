#include "qr/useroperators.h"

#include <cstring>

#include "qr/characters.h"

zqrUserOperator::zqrUserOperator(const zqrUserOperator& other)
    : token(other.token ? zz_strdup(other.token) : nullptr), function(other.function) {}

zqrUserOperator& zqrUserOperator::operator=(const zqrUserOperator& other) {
  if (this == &other) return *this;
  function = other.function;
  zosFree(token);
  token = other.token ? zz_strdup(other.token) : nullptr;
  return *this;
}

zqrUserOperator::~zqrUserOperator() { zosFree(token); }

int zqrUserOperator::set(const char* newToken, zqrUserOperatorFunction newFunction) {
  function = newFunction;
  // Copied before the old token goes, so that newToken may be this token.
  char* copy = zz_strdup(newToken);
  zosFree(token);
  token = copy;
  return token ? 1 : 0;
}

zqrUserOperatorSet& zqrUserOperatorSet::operator=(const zqrUserOperatorSet& other) {
  operatorArray = other.operatorArray;
  return *this;
}

void zqrUserOperatorSet::clear() { operatorArray.resize(0); }

int zqrUserOperatorSet::registerOperator(const char* newToken,
                                         zqrUserOperatorFunction newFunction) {
  if (!newToken || *newToken == '\0') return 0;
  const uint32_t count = operatorArray.size();
  if (count >= maxOperators) return 0;
  if (!operatorArray.resize(count + 1)) return 0;
  return operatorArray[count].set(newToken, newFunction);
}

const zqrUserOperator* zqrUserOperatorSet::matchUserOperator(const char* text) const {
  if (!text) return nullptr;
  const uint32_t count = operatorArray.size();
  for (uint32_t i = 0; i < count; ++i) {
    const zqrUserOperator& candidate = operatorArray[i];
    const char* token = candidate.getToken();
    // An operator whose token could not be copied takes no part.
    if (!token) continue;
    const size_t length = std::strlen(token);
    // Equal leading bytes mean text has at least length bytes before its end.
    if (std::strncmp(text, token, length) == 0 && zqrIsBlank(text[length])) return &candidate;
  }
  return nullptr;
}
