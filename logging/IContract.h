#pragma once

namespace Ormide8 {

// Base of the logging contract: look-up of a contract by its run-time type name.
struct IContract {
  // Same as the first form; forwards to it through virtual dispatch.
  virtual IContract* queryContract(const char* name) const = 0;
  // This object when name is exactly the run-time type name of IContract, else null.
  virtual IContract* queryContract(const char* name) = 0;
  virtual ~IContract() {}
};

// True when name equals, byte for byte, the run-time type name of IContract (null gives false).
bool isContractName(const char* name);

}  // namespace Ormide8
