/*
 * Compares a contract name by its characters, so equal copies match.
 */
#include "logging/IContract.h"

#include <cstring>
#include <typeinfo>

namespace Ormide8 {

bool isContractName(const char* name) {
  return name != nullptr && std::strcmp(name, typeid(IContract).name()) == 0;
}

}  // namespace Ormide8
