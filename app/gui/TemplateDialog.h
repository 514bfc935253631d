// A dialog laid out like a dialog template: a fixed size and controls at
// positions in dialog units of the dialog's font, narrowed where the
// template is wider than the screen the dialog opens on. Each control carries its
// resource id as its object name.
#pragma once
#include <QDialog>
#include <QFont>

#include "app/gui/DialogUnits.h"

class QLabel;
class QPushButton;

enum class FrameStyle {
  kSystemMenu,  // caption, close box
  kNoSystemMenu,  // caption only
};

class TemplateDialog : public QDialog {
  Q_OBJECT
 public:
  TemplateDialog(int id, const QString& title, int widthDu, int heightDu, const QFont& font,
                 FrameStyle style, QWidget* parent);

  // Places w at x, y, width, height in dialog units; id 0 leaves its name.
  void Place(QWidget* w, int x, int y, int width, int height, int id = 0);
  QLabel* AddLabel(const QString& text, int x, int y, int width, int height);
  QPushButton* AddButton(int id, const QString& text, int x, int y, int width, int height,
                         bool isDefault);

  // Below 1 where the template is wider than the screen: x units are that
  // much narrower (tab stops in dialog units follow it).
  double UnitScale() const { return m_du.XScale(); }

  // Runs the dialog modally (tests' modal hook first); 1 for OK, 2 otherwise.
  int Run();
  // Widens one-line labels whose text does not fit, where there is room.
  void FitLabels();

  // The fonts of the dialog templates.
  static QFont SansSerif8();
  static QFont Arial10();

 private:
  DialogUnits m_du;
};
