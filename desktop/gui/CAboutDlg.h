// The About box (template 100), with a portrait hidden behind the program
// icon that a double click reveals.
#pragma once
#include "app/gui/TemplateDialog.h"

class QLabel;

class CAboutDlg : public TemplateDialog {
  Q_OBJECT
 public:
  static constexpr int kIdd = 100, kIdIcon = 1068, kIdPicture = 1067, kBitmap = 174;
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* m_icon;
  QLabel* m_picture;
};
