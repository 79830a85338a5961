// Run-time class information of our own, without compiler RTTI: each class
// that has it names itself and points at its base's information.
#pragma once

struct CRuntimeClass {
  const char* ClassName;
  const CRuntimeClass* BaseClass;  // null for the first class that has information
};
