// A static control. Classes derived from it (the hyperlink) add their own
// message map and PreSubclassWindow.
#pragma once

#include "runtime_class.h"
#include "wnd.h"

class CStatic : public CWnd {
 public:
  static constexpr CRuntimeClass ClassInfo = {"CStatic", nullptr};
  virtual const CRuntimeClass* GetRuntimeClass() const { return &ClassInfo; }
};
