// An edit field that keeps its text after its window is destroyed, so a
// dialog's values can be read once it has closed and shown when it reopens.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The window part of an edit field while one exists.
class IEditWindow {
 public:
  virtual ~IEditWindow() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;  // the whole text, all lines
};

class CMyEdit {
 public:
  CMyEdit() = default;
  CMyEdit(const CMyEdit&) = delete;
  CMyEdit& operator=(const CMyEdit&) = delete;
  ~CMyEdit();

  // Kept text: SetText does not touch the window.
  void SetText(const std::string& text) { m_strText = text; }
  std::string GetText() const { return m_strText; }
  // Puts the kept text into the window, when there is one.
  void ShowText();

  // The window calls Attach when it is created for this control and
  // OnWindowDestroyed when it goes; the latter keeps the first line of the
  // window's text, at most m_nMaxChars characters. controlGone runs when
  // this object goes first, so the window stops calling back.
  void Attach(IEditWindow* window, std::function<void()> controlGone = {});
  void OnWindowDestroyed();
  IEditWindow* Window() const { return m_pWindow; }

  std::string m_strText;
  int32_t m_nMaxChars = 5;

 private:
  IEditWindow* m_pWindow = nullptr;
  std::function<void()> m_controlGone;
};

// The first line of text (up to a line feed or carriage return), cut to at
// most maxChars characters (UTF-8 code points); none for maxChars <= 0.
std::string FirstLineCut(const std::string& text, int32_t maxChars);
