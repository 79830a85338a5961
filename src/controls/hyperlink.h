// A static text control that looks and acts like a web link: underlined,
// coloured by its state, a hand pointer, a tooltip with the address, and
// opened by a click or the space key. Its address is its own text unless
// Url is set before the control is bound.
#pragma once

#include <windows.h>

#include <string>

#include "controls/link_options.h"
#include "framework/font.h"
#include "framework/static.h"
#include "framework/tooltip.h"

class CHyperLink : public CStatic {
 public:
  static constexpr CRuntimeClass ClassInfo = {"CHyperLink", &CStatic::ClassInfo};

  CHyperLink() = default;
  const CRuntimeClass* GetRuntimeClass() const override { return &ClassInfo; }
  ~CHyperLink() override;

  // Never claims a message; relays each to the tooltip first.
  BOOL PreTranslateMessage(MSG* message) override;

  // Opens Url. A failure beeps and tells the user why; a success marks the
  // link visited.
  void OpenLink();
  // With HLO_FITTEXT, fits the window to its text, keeping its border and
  // its alignment.
  void PositionWindow();
  // Loads the hand cursor shared by all links, unless it is loaded already.
  static void SetDefaultCursor();

  BOOL Focused = FALSE;   // has the focus, or was pressed; arms opening on release
  BOOL Hovering = FALSE;  // the pointer is over it, and it holds the mouse capture
  BOOL Visited = FALSE;   // opened successfully once
  DWORD Options = HLO_DEFAULT;
  std::string Url;
  CFont LinkFont;
  CToolTipCtrl ToolTip;

  // Cursor resource 106 of the help viewer; loaded at most once, never freed.
  static HCURSOR HandCursor;

 protected:
  const MessageMap* GetMessageMap() const override;
  void PreSubclassWindow() override;

 private:
  LRESULT OnCtlColor(WPARAM deviceContext, LPARAM);
  LRESULT OnSetCursor(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnKillFocus(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  LRESULT OnNcHitTest(WPARAM, LPARAM);
  void Repaint();
};
